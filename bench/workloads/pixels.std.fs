create screen 307200 allot
: pixels ( -- ) 307200 0 do i screen i + c! loop ;
: fills ( n -- ) 0 ?do pixels loop ;
@N@ fills bye
