: cl 0 begin 1+ dup @N@ = until drop ;
cl bye
