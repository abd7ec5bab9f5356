( One rect of @W@ x @H@ pixels, @N@ times, from the top left corner, in a loop of kernel words )
: rl @W@ @H@ rect -1 + sp@ @ if rl ;; then ;
0 0 at
@N@ rl
bye
