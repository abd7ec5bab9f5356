( A literal against a constant of the same value: the same work, w1 through the literal's code, w0 through the constant's )
5 constant k5
: w1 5 drop ;
: w0 k5 drop ;
: l1 w1 -1 + sp@ @ if l1 ;; then ;
: l0 w0 -1 + sp@ @ if l0 ;; then ;
@N@ l@W@
: report 0 color ! clear '= emit 32 emit . '; emit ;
report
bye
