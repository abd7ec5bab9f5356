: pixels dup 307200 > if dup dup frame @ + c! 1 + pixels ;; then drop ;
: fills dup if 0 pixels 1 - fills ;; then drop ;
: rowsum dup if >r dup c@ rot + swap 1 + r> 1 - rowsum ;; then 2drop ;
@N@ fills
: report 0 pixels 0 frame @ 100 hp @ * + 640 rowsum 0 color ! clear '= emit 32 emit . '; emit ;
report
bye
