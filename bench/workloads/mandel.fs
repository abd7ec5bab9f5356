0 variable zr
0 variable zi
0 variable x0
0 variable y0
: z-step - x0 @ + zr @ zi @ * 512 / y0 @ + zi ! zr ! ;
: iterate dup 32 = if ;; then zr @ dup * 1024 / zi @ dup * 1024 / 2dup + 4096 < if 2drop ;; then z-step 1 + iterate ;
: point 2dup 2560 120 */ 1280 - y0 ! 3584 160 */ 2560 - x0 ! 0 zr ! 0 zi ! 0 iterate -rot hp @ * + frame @ + c! ;
: row over 160 = if 2drop ;; then 2dup point swap 1 + swap row ;
: rows dup 120 = if drop ;; then 0 over row 1 + rows ;
: mandels dup if 0 rows 1 - mandels ;; then drop ;
: rowsum dup if >r dup c@ rot + swap 1 + r> 1 - rowsum ;; then 2drop ;
@N@ mandels
: report 0 rows 0 frame @ 60 hp @ * + 160 rowsum 0 color ! clear '= emit 32 emit . '; emit ;
report
bye
