@DEFS@
: ls swap swap -1 + sp@ @ if ls ;; then ;
: lm 1 * -1 + sp@ @ if lm ;; then ;
0 @NS@ ls sp@ ! sp@ !
@NM@ lm sp@ !
bye
