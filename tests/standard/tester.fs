\ A T{ ... -> ... }T tester: T{ notes the stack's depth, -> keeps what the
\ code under test left above it, }T compares that with what follows ->.
\ Each mismatch shows the line that failed and counts in #errors; #tests
\ counts the cases run.
variable #errors  0 #errors !
variable #tests   0 #tests !
variable depth-before
variable depth-got
create got 64 cells allot

: failed ( c-addr u -- ) cr type ." : " source type  1 #errors +! ;
: T{ ( -- ) depth depth-before ! ;
: -> ( i*x -- )
  depth depth-before @ - dup depth-got !
  dup 0< if drop s" STACK BELOW T{" failed exit then
  0 ?do got i cells + ! loop ;
: }T ( j*x -- )
  1 #tests +!
  depth depth-before @ - depth-got @ <> if
    depth depth-before @ - 0 max 0 ?do drop loop
    s" WRONG NUMBER OF RESULTS" failed exit
  then
  depth-got @ 0 ?do
    got i cells + @ <> if
      depth-got @ i - 1- 0 ?do drop loop
      s" INCORRECT RESULT" failed unloop exit
    then
  loop ;
: report ( -- ) cr ." tests " #tests @ . ." errors " #errors @ . cr ;
