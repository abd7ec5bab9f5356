8190 constant size
create flags size allot
: strike dup size > if 0 over flags + c! over + strike ;; then drop ;
: try dup flags + c@ if dup dup + 3 + tuck + strike drop 1 + ;; then drop ;
: scan dup size > if dup >r try r> 1 + scan ;; then drop ;
: sieve flags size 1 fill 0 0 scan ;
: sieves dup if sieve drop 1 - sieves ;; then drop ;
@N@ sieves
: report 0 color ! clear '= emit 32 emit sieve . '; emit ;
report
bye
