: fib dup 2 > if ;; then dup 1 - fib swap 2 - fib + ;
: fibs dup if 25 fib drop 1 - fibs ;; then drop ;
@N@ fibs
: report 0 color ! clear '= emit 32 emit 25 fib . '; emit ;
report
bye
