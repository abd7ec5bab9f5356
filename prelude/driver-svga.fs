( 8-bit VGA Graphics Driver )
15 variable bgColor
: tc 8 * swap 8 * swap ;
: clear color @ bgColor @ 0 0 at color ! hp @ vp @ rect color ! cr ;
: blank-line hp @ 8 bgColor @ color ! rect 0 color ! ;
: scroll 8 0 at hp @ vp @ 16 - 0 0 blit vp @ 16 - 0 at blank-line vp @ 16 - 0 at ;
: setres dup vp ! 8 / vc ! dup hp ! 8 / hc ! clear ;
10 setmode 0 color ! clear
( User-defined words )
( ------------------------------------------------------------ )
( By default this contains sample bits of code )

( ------------------------------------------------------------ )
( Here's how to do loops using if/then and the return stack )
( A count below 1 prints nothing: the loop tests its counter only once decreased )
: stars dup 1 > if drop ;; then '* emit 1 - >r r@ 0 = if r> drop ;; then r> stars ;
: spaces dup 1 > if drop ;; then 32 emit 1 - >r r@ 0 = if r> drop ;; then r> spaces ;
