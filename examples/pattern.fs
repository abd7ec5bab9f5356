( pattern.fs: a tile drawn once with rect, then copied with blit across the screen and down it )

" A tile of three squares, copied with blit:" type

( square: y x size colour -- , a square with its top left corner at y, x )
: square color ! >r at r> dup rect ;
( The tile: 32 x 32 pixels at y = 24, x = 0, blue with a yellow and a red square inside. )
24 0 32 1 square 30 6 20 14 square 36 12 8 4 square

( across: x -- , copies the tile to x, x + 32 and so on up to the right edge; )
( blit takes width, height and the destination's y and x, and copies from the cursor )
: across dup >r 24 0 at 32 32 24 r> blit 32 + dup 640 = if drop ;; then across ;
32 across

( down: y -- , copies the row of tiles to y, y + 32 and so on down to y = 408 )
: down dup >r 24 0 at 640 32 r> 0 blit 32 + dup 408 = if drop ;; then down ;
56 down

0 color ! 52 0 tc at
