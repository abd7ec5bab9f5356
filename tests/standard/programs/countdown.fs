\ A countdown, three ways: begin until, a loop counting down, and recursion.
: countdown ( n -- ) begin dup . 1- dup 0< until drop ." Liftoff!" cr ;
: down ( n -- ) 0 swap do i . -1 +loop cr ;
: rdown ( n -- ) dup 0= if drop ." zero" cr exit then dup . 1- recurse ;
10 countdown
5 down
3 rdown
