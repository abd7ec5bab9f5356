create ge2 @GE2@
: fib sp@ @ ge2 + c@ if sp@ @ -1 + fib sp@ 4 + @ -2 + fib + sp@ 4 + ! ;; then ;
@N@ fib
: report 0 color ! clear '= emit 32 emit . '; emit ;
report
bye
