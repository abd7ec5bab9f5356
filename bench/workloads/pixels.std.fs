create screen 307200 allot
: pixels ( -- ) 307200 0 do i screen i + c! loop ;
: fills ( n -- ) 0 ?do pixels loop ;
: rowsum ( s a -- s ) 640 0 do dup i + c@ rot + swap loop drop ;
@N@ fills
: report ( -- ) pixels 0 screen 100 640 * + rowsum cr ." = " . ." ;" cr ;
report
bye
