( The 92 solutions of eight queens, by backtracking over columns and both diagonals )
create cols 8 allot
create d1 16 allot
create d2 16 allot
0 variable found
: free? dup cols + c@ if 2drop 0 ;; then 2dup + d1 + c@ if 2drop 0 ;; then - 7 + d2 + c@ 0 = ;
: mark >r 2dup + d1 + r@ swap c! dup cols + r@ swap c! - 7 + d2 + r> swap c! ;
: try over 8 = if 2drop found ++ ;; then dup 8 = if 2drop ;; then 2dup free? if 2dup 1 mark over 1 + 0 try 2dup 0 mark then 1 + try ;
: queens 0 found ! cols 8 0 fill d1 16 0 fill d2 16 0 fill 0 0 try found @ ;
: units dup if queens drop 1 - units ;; then drop ;
@N@ units
: report 0 color ! clear '= emit 32 emit queens . '; emit ;
report
bye
