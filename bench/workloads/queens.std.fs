\ The 92 solutions of eight queens, by backtracking over columns and both diagonals
create cols 8 allot
create d1 16 allot
create d2 16 allot
variable found
: free? ( r c -- f )
  dup cols + c@ if 2drop false exit then 2dup + d1 + c@ if 2drop false exit then - 7 + d2 + c@ 0= ;
: mark ( r c v -- ) >r 2dup + d1 + r@ swap c! dup cols + r@ swap c! - 7 + d2 + r> swap c! ;
: try ( r -- )
  dup 8 = if drop 1 found +! exit then
  8 0 do dup i free? if dup i 1 mark dup 1+ recurse dup i 0 mark then loop drop ;
: queens ( -- n ) 0 found ! cols 8 0 fill d1 16 0 fill d2 16 0 fill 0 try found @ ;
: units ( n -- ) 0 ?do queens drop loop ;
@N@ units
: report ( -- ) cr ." = " queens . ." ;" cr ;
report
bye
