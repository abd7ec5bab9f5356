\ The product of two 64 x 64 matrices of cells, and the sum of its entries
64 constant n
create a n n * cells allot
create b n n * cells allot
create c n n * cells allot
: idx ( i j -- offset ) swap n * + cells ;
: initm ( -- ) n 0 do n 0 do j i * 10 mod a j i idx + ! j i 2 * + 10 mod b j i idx + ! loop loop ;
: entry ( row col -- ) 0 n 0 do 2 pick i idx a + @ i 3 pick idx b + @ * + loop -rot idx c + ! ;
: mult ( -- ) n 0 do n 0 do j i entry loop loop ;
: sum ( -- s ) 0 n n * 0 do c i cells + @ + loop ;
: units ( n -- ) 0 ?do mult loop ;
initm
@N@ units
: report ( -- ) cr ." = " mult sum . c 5 n * 4 + cells + @ . ." ;" cr ;
report
bye
