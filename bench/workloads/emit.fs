: row 'a emit -1 + sp@ @ if row ;; then ;
: rows 8 0 at 80 row sp@ ! -1 + sp@ @ if rows ;; then ;
@N@ rows
bye
