variable zr variable zi variable x0 variable y0
create screen 640 120 * allot
: iterate ( n -- n' )
  begin dup 32 < while
    zr @ dup * 1024 / zi @ dup * 1024 / 2dup + 4096 > if 2drop exit then
    - x0 @ + zr @ zi @ * 512 / y0 @ + zi ! zr ! 1+
  repeat ;
: point ( px py -- )
  2dup 2560 120 */ 1280 - y0 ! 3584 160 */ 2560 - x0 ! 0 zr ! 0 zi !
  0 iterate -rot 640 * + screen + c! ;
: mandel ( -- ) 120 0 do 160 0 do i j point loop loop ;
: mandels ( n -- ) 0 ?do mandel loop ;
@N@ mandels bye
