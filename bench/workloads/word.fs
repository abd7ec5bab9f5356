: lw @BODY@ -1 + sp@ @ if lw ;; then ;
0 0 0 1 @N@ lw
bye
