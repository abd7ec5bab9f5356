( Conway's life on a 64 x 48 board, each cell an 8 x 8 square drawn anew every generation; a b < is true when b < a )
66 constant w
50 constant ht
w ht 1 - * constant last
create g1 3300 allot
create g2 3300 allot
g1 variable cur
g2 variable nxt
12345 variable seed
: rnd seed @ 1103515245 * 12345 + dup seed ! ;
: border? dup w mod dup 0 = swap w 1 - = or ;
: cell@ cur @ + c@ ;
: n dup w - 1 - cell@ over w - cell@ + over w - 1 + cell@ + over 1 - cell@ + over 1 + cell@ + over w + 1 - cell@ + over w + cell@ + over w + 1 + cell@ + ;
: rule dup 3 = if drop 1 ;; then 2 = if dup cell@ ;; then 0 ;
: col 15 swap if drop 0 then color ! ;
: put dup col over nxt @ + c! ;
: spot dup w /mod 1 - 8 * swap 1 - 8 * swap at ;
: visit border? if ;; then n rule put spot 8 8 rect ;
: gen visit 1 + dup last swap < if gen ;; then drop ;
: swapg cur @ nxt @ cur ! nxt ! ;
: generation w 1 + gen swapg ;
: gens generation -1 + sp@ @ if gens ;; then ;
: seedcell border? if ;; then rnd 65536 / 3 and 0 = 1 and over cur @ + c! ;
: seeding seedcell 1 + dup last swap < if seeding ;; then drop ;
w 1 + seeding
@N@ gens drop
bye
