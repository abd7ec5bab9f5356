( The product of two 64 x 64 matrices of cells, and the sum of its entries; a b > is true when b > a )
64 constant n
create a 16384 allot
create b 16384 allot
create c 16384 allot
c 16384 + constant cend
: idx swap n * + cells ;
: seta 2dup * 10 mod >r 2dup idx a + r> swap ! ;
: setb 2dup 2 * + 10 mod >r 2dup idx b + r> swap ! ;
: initrow dup n > if seta setb 1 + initrow ;; then 2drop ;
: initm dup n > if dup 0 initrow 1 + initm ;; then drop ;
: dot dup if >r 2dup @ swap @ * >r rot r> + -rot swap cell+ swap n cells + r> 1 - dot ;; then drop 2drop ;
: entry 2dup idx c + >r 0 rot 0 idx a + rot cells b + n dot r> ! ;
: row dup n > if 2dup entry 1 + row ;; then 2drop ;
: mult dup n > if dup 0 row 1 + mult ;; then drop ;
: sum dup cend <> if dup @ rot + swap cell+ sum ;; then drop ;
: units dup if 0 mult 1 - units ;; then drop ;
0 initm
@N@ units
: report 0 color ! clear '= emit 32 emit 0 mult 0 c sum . c 5 n * 4 + cells + @ . '; emit ;
report
bye
