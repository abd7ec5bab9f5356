@DEFS@
: ls 0 0 begin swap swap 1+ dup @NS@ = until 2drop ;
: lm 0 begin 1 * 1+ dup @NM@ = until drop ;
ls lm bye
