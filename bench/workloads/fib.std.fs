: fib dup 2 < if exit then dup 1- recurse swap 2 - recurse + ;
@N@ fib
: report ( n -- ) cr ." = " . ." ;" cr ;
report
bye
