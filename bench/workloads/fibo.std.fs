: fib ( n -- f ) dup 2 < if exit then dup 1- recurse swap 2 - recurse + ;
: fibs ( n -- ) 0 ?do 25 fib drop loop ;
@N@ fibs
: report ( -- ) cr ." = " 25 fib . ." ;" cr ;
report
bye
