: w + ;
: lw -1 w sp@ @ if lw ;; then ;
@N@ lw
bye
