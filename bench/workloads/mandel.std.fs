\ division rounding toward zero, as this system's, whatever the peer's own
: sdiv ( n d -- q ) >r dup abs r> / swap 0< if negate then ;
variable zr variable zi variable x0 variable y0
create screen 640 120 * allot
: iterate ( n -- n' )
  begin dup 32 < while
    zr @ dup * 1024 / zi @ dup * 1024 / 2dup + 4096 > if 2drop exit then
    - x0 @ + zr @ zi @ * 512 sdiv y0 @ + zi ! zr ! 1+
  repeat ;
: point ( px py -- )
  2dup 2560 120 */ 1280 - y0 ! 3584 160 */ 2560 - x0 ! 0 zr ! 0 zi !
  0 iterate -rot 640 * + screen + c! ;
: mandel ( -- ) 120 0 do 160 0 do i j point loop loop ;
: mandels ( n -- ) 0 ?do mandel loop ;
: rowsum ( s a -- s ) 160 0 do dup i + c@ rot + swap loop drop ;
@N@ mandels
: report ( -- ) mandel 0 screen 60 640 * + rowsum cr ." = " . ." ;" cr ;
report
bye
