8190 constant size
create flags size allot
: sieve ( -- count )
  flags size 1 fill 0 size 0 do
    flags i + c@ if
      i dup + 3 + dup i + begin dup size < while 0 over flags + c! over + repeat
      drop drop 1+
    then
  loop ;
: sieves ( n -- ) 0 ?do sieve drop loop ;
@N@ sieves
: report ( -- ) cr ." = " sieve . ." ;" cr ;
report
bye
