\ 1,000 filled rectangles of sizes up to 200 x 160 at places all over a 640 x 480 screen, and a checksum of two rows
create screen 640 480 * allot
: rect ( c x y w h -- ) 0 do 1 pick i + 640 * 3 pick + screen + over 5 pick fill loop 2drop 2drop ;
: rects ( -- ) 1000 0 do i 255 and i 53 * 440 mod i 37 * 320 mod i 7 * 193 mod 8 + i 11 * 153 mod 8 + rect loop ;
: units ( n -- ) 0 ?do rects loop ;
: rowsum ( s a -- s ) 640 0 do dup i + c@ rot + swap loop drop ;
screen 640 480 * 0 fill
@N@ units
: report ( -- ) rects 0 screen 100 640 * + rowsum screen 300 640 * + rowsum cr ." = " . ." ;" cr ;
report
bye
