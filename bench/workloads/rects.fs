( 1,000 filled rectangles of sizes up to 200 x 160 at places all over the screen, and a checksum of two rows )
: place dup 37 * 320 mod over 53 * 440 mod at ;
: size dup 7 * 193 mod 8 + over 11 * 153 mod 8 + ;
: rects dup 1000 > if dup 255 and color ! place size rect 1 + rects ;; then drop ;
: units dup if 0 rects 1 - units ;; then drop ;
: rowsum dup if >r dup c@ rot + swap 1 + r> 1 - rowsum ;; then 2drop ;
0 color ! 0 0 at hp @ vp @ rect
@N@ units
: report 0 color ! 0 0 at hp @ vp @ rect 0 rects 0 frame @ 100 hp @ * + 640 rowsum frame @ 300 hp @ * + 640 rowsum 0 color ! clear '= emit 32 emit . '; emit ;
report
bye
