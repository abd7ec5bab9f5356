\ Factorials, by recursion and by a loop, side by side.
: fact ( n -- n! ) dup 2 < if drop 1 else dup 1- recurse * then ;
: fact-loop ( n -- n! ) 1 swap 1+ 1 ?do i * loop ;
: fact-table ( -- ) 13 0 do i 2 .r ." ! = " i fact 10 .r i fact-loop i fact <> if ."  wrong" then cr loop ;
fact-table
