1000 constant n
create data n cells allot
: init ( -- ) n 0 do n i - data i cells + ! loop ;
: pass ( end -- )
  data ?do i @ i cell+ @ 2dup > if i ! i cell+ ! else 2drop then 1 cells +loop ;
: sort ( -- ) 1 n 1- do data i cells + pass -1 +loop ;
: sorts ( n -- ) 0 ?do init sort loop ;
@N@ sorts
: report ( -- ) cr ." = " data @ . data n 1- cells + @ . ." ;" cr ;
report
bye
