\ Sums: of 1 to n, of squares, of a table's cells, and a running total.
: sum ( n -- sum ) 0 swap 1+ 1 ?do i + loop ;
: squares ( n -- sum ) 0 swap 1+ 1 ?do i dup * + loop ;
create numbers 3 , 1 , 4 , 1 , 5 , 9 , 2 , 6 ,
8 constant #numbers
: total ( -- n ) 0 #numbers 0 do numbers i cells + @ + loop ;
variable running
: add ( n -- ) running +! running @ . ;
10 sum . 100 sum . cr
10 squares . cr
total . cr
0 running ! 5 add 10 add -3 add cr
