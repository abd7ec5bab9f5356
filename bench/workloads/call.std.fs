: w + ;
: lw 0 begin 1 w dup @N@ = until drop ;
lw bye
