: sc scroll -1 + sp@ @ if sc ;; then ;
@N@ sc
bye
