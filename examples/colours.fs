( colours.fs: the palette, drawn with rect in one colour after another )
( The first 16 colours are squares in black frames with their numbers under them, )
( and all 256 follow as a strip of columns, two pixels each. )
( The two programs show other colours for the same index: forth-svga the )
( standard VGA palette, whose first 16 are black, blue, green, cyan, red, )
( magenta, brown, light grey, then dark grey and the light ones to white; )
( forth-sdl the palette SDL gives an 8-bit window: an index's bits are red, )
( green and blue, 3, 3 and 2 of them, so 0 to 15 are blacks, blues and dark )
( greens, the background 15 is blue, and red is 224. The glossary's Colours )
( give both tables. )

" The first 16 colours, and all 256:" type

( frame: n -- , a black square of 34 x 34 behind square n )
: frame 0 color ! 40 * 3 + 23 swap at 34 34 rect ;
( square: n -- , a square of 32 x 32 in colour n, 40 pixels apart )
: square dup color ! 40 * 4 + 24 swap at 32 32 rect ;
( label: n -- , the number n in black under its square, at text row 8 )
: label 0 color ! dup 5 * 1 + 8 swap tc at . ;
: swatch dup frame dup square label ;
: swatches dup swatch 1 + dup 16 = if drop ;; then swatches ;
0 swatches

( column: n -- , colour n as a column of 2 x 32 pixels in a strip from x = 64 )
: column dup color ! 2 * 64 + 88 swap at 2 32 rect ;
: columns dup column 1 + dup 256 = if drop ;; then columns ;
0 columns

0 color ! 16 0 tc at
