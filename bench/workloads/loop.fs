: cl -1 + sp@ @ if cl ;; then ;
@N@ cl
bye
