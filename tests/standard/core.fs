\ CORE: every word's standard behaviour, a case or more each, on 32-bit cells.
decimal
0 constant 0s
-1 constant 1s
0 invert 1 rshift constant max-int
max-int invert constant min-int
-1 constant max-uint

\ ---- stack
T{ 1 dup -> 1 1 }T
T{ 1 2 drop -> 1 }T
T{ 1 2 swap -> 2 1 }T
T{ 1 2 over -> 1 2 1 }T
T{ 1 2 3 rot -> 2 3 1 }T
T{ 1 2 2dup -> 1 2 1 2 }T
T{ 1 2 3 4 2drop -> 1 2 }T
T{ 1 2 3 4 2swap -> 3 4 1 2 }T
T{ 1 2 3 4 2over -> 1 2 3 4 1 2 }T
T{ 0 ?dup -> 0 }T
T{ 5 ?dup -> 5 5 }T
T{ -1 ?dup -> -1 -1 }T
T{ depth -> 0 }T
T{ 0 depth -> 0 1 }T
T{ 0 1 depth -> 0 1 2 }T
T{ : gr1 >r r> ; -> }T
T{ : gr2 >r r@ r> drop ; -> }T
T{ 123 gr1 -> 123 }T
T{ 123 gr2 -> 123 }T
T{ 1s gr1 -> 1s }T

\ ---- arithmetic
T{ 0 5 + -> 5 }T
T{ -1 1 + -> 0 }T
T{ max-int 1 + -> min-int }T
T{ 5 0 - -> 5 }T
T{ 0 5 - -> -5 }T
T{ min-int 1 - -> max-int }T
T{ 0 1+ -> 1 }T
T{ -1 1+ -> 0 }T
T{ 2 1- -> 1 }T
T{ 0 1- -> -1 }T
T{ 0 negate -> 0 }T
T{ -2 negate -> 2 }T
T{ 0 abs -> 0 }T
T{ -5 abs -> 5 }T
T{ min-int abs -> min-int }T
T{ 3 -4 * -> -12 }T
T{ -3 -4 * -> 12 }T
T{ 0 0 * -> 0 }T
T{ 1 2* -> 2 }T
T{ min-int 2* -> 0 }T
T{ -1 2/ -> -1 }T
T{ -4 2/ -> -2 }T
T{ 1 2/ -> 0 }T
T{ 0 1 lshift -> 0 }T
T{ 1 4 lshift -> 16 }T
T{ 1 31 lshift -> min-int }T
T{ 1s 1 rshift -> max-int }T
T{ min-int 31 rshift -> 1 }T

\ ---- division: floored
T{ 7 2 / -> 3 }T
T{ -7 2 / -> -4 }T
T{ 7 -2 / -> -4 }T
T{ -7 -2 / -> 3 }T
T{ 7 2 mod -> 1 }T
T{ -7 2 mod -> 1 }T
T{ 7 -2 mod -> -1 }T
T{ -7 -2 mod -> -1 }T
T{ -7 2 /mod -> 1 -4 }T
T{ 10 3 5 */ -> 6 }T
T{ -10 3 4 */ -> -8 }T
T{ max-int 2 max-int */ -> 2 }T
T{ 10 3 4 */mod -> 2 7 }T
T{ -7 s>d 2 fm/mod -> 1 -4 }T
T{ 7 s>d -2 fm/mod -> -1 -4 }T
T{ -7 s>d 2 sm/rem -> -1 -3 }T
T{ 7 s>d -2 sm/rem -> 1 -3 }T
T{ 7 0 2 um/mod -> 1 3 }T
T{ 0 1 2 um/mod -> 0 min-int }T
T{ max-uint max-uint um* max-uint um/mod -> 0 max-uint }T
T{ 2 3 m* -> 6 0 }T
T{ -2 3 m* -> -6 -1 }T
T{ max-uint 2 um* -> -2 1 }T
T{ 5 s>d -> 5 0 }T
T{ -5 s>d -> -5 -1 }T

\ ---- logic and comparison
T{ 0 0 and -> 0 }T
T{ 1s 1 and -> 1 }T
T{ 0 1 or -> 1 }T
T{ 1s 1 xor -> -2 }T
T{ 0 invert -> 1s }T
T{ 0 0= -> true }T
T{ 1 0= -> false }T
T{ -1 0< -> true }T
T{ 0 0< -> false }T
T{ 1 1 = -> true }T
T{ 1 2 = -> false }T
T{ 1 2 < -> true }T
T{ 2 1 < -> false }T
T{ min-int max-int < -> true }T
T{ -1 0 < -> true }T
T{ 2 1 > -> true }T
T{ -1 0 > -> false }T
T{ 1 2 u< -> true }T
T{ -1 1 u< -> false }T
T{ 1 2 min -> 1 }T
T{ -1 1 min -> -1 }T
T{ 1 2 max -> 2 }T
T{ min-int max-int max -> max-int }T
T{ : mymax 2dup < if swap then drop ; 3 5 mymax -> 5 }T

\ ---- memory
variable v1
T{ 123 v1 ! v1 @ -> 123 }T
T{ 1 v1 +! v1 @ -> 124 }T
T{ -10 v1 +! v1 @ -> 114 }T
T{ 65 v1 c! v1 c@ -> 65 }T
T{ 1 cells -> 4 }T
T{ 1 chars -> 1 }T
T{ 0 cell+ -> 4 }T
T{ 0 char+ -> 1 }T
T{ 3 aligned 3 aligned aligned = -> true }T
create a1 3 cells allot
T{ 1 2 a1 2! a1 2@ -> 1 2 }T
T{ a1 cell+ @ -> 1 }T
T{ here 5 allot here swap - -> 5 }T
T{ here 1 , here swap - -> 1 cells }T
T{ here 7 c, here swap - -> 1 }T
align
T{ create c1 -> }T
T{ c1 here = -> true }T
T{ here 1 allot align here swap - 4 > -> false }T
1 aligned constant almnt
: after-a-definition ;
T{ here aligned here = -> true }T
T{ here 1 allot align here swap - almnt = -> true }T
create fill-me 8 allot
T{ fill-me 8 42 fill fill-me 7 + c@ -> 42 }T
T{ fill-me 0 1 fill fill-me c@ -> 42 }T
T{ s" abc" fill-me swap move fill-me 3 s" abc" compare -> 0 }T
T{ fill-me dup 1+ 3 move fill-me 4 s" aabc" compare -> 0 }T
: xyz s" xyz" ;
T{ xyz drop count -> xyz drop 1+ xyz drop c@ }T

\ ---- constants, variables, create, does>
T{ 123 constant x123 -> }T
T{ x123 -> 123 }T
T{ : equ constant ; -> }T
T{ x123 equ y123 -> }T
T{ y123 -> 123 }T
T{ : does1 does> @ 1 + ; -> }T
T{ : does2 does> @ 2 + ; -> }T
T{ create cr1 -> }T
T{ cr1 here = -> true }T
T{ 1 , -> }T
T{ cr1 @ -> 1 }T
T{ does1 -> }T
T{ cr1 -> 2 }T
T{ does2 -> }T
T{ cr1 -> 3 }T
T{ : weird: create does> 1 + does> 2 + ; -> }T
T{ weird: w1 -> }T
T{ ' w1 >body -> here }T
T{ w1 -> here 1 + }T
T{ w1 -> here 2 + }T

\ ---- control structures
T{ : gi1 if 123 then ; -> }T
T{ : gi2 if 123 else 234 then ; -> }T
T{ 0 gi1 -> }T
T{ 1 gi1 -> 123 }T
T{ -1 gi1 -> 123 }T
T{ 0 gi2 -> 234 }T
T{ 1 gi2 -> 123 }T
T{ : gi3 begin dup 5 < while dup 1+ repeat ; -> }T
T{ 0 gi3 -> 0 1 2 3 4 5 }T
T{ 4 gi3 -> 4 5 }T
T{ 5 gi3 -> 5 }T
T{ : gi4 begin dup 1+ dup 5 > until ; -> }T
T{ 3 gi4 -> 3 4 5 6 }T
T{ 6 gi4 -> 6 7 }T
T{ : gi5 begin dup 2 > while dup 5 < while dup 1+ repeat 123 else 345 then ; -> }T
T{ 1 gi5 -> 1 345 }T
T{ 2 gi5 -> 2 345 }T
T{ 3 gi5 -> 3 4 5 123 }T
T{ 5 gi5 -> 5 123 }T
T{ : gi6 ( n -- 0 1 .. n ) dup if dup >r 1- recurse r> then ; -> }T
T{ 0 gi6 -> 0 }T
T{ 3 gi6 -> 0 1 2 3 }T
T{ : gd1 do i loop ; -> }T
T{ 4 1 gd1 -> 1 2 3 }T
T{ 2 -1 gd1 -> -1 0 1 }T
T{ min-int dup 3 + swap gd1 -> min-int dup 1+ dup 1+ }T
T{ : gd2 do i -1 +loop ; -> }T
T{ 1 4 gd2 -> 4 3 2 1 }T
T{ -1 2 gd2 -> 2 1 0 -1 }T
T{ : gd3 do 1 0 do j loop loop ; -> }T
T{ 4 1 gd3 -> 1 2 3 }T
T{ : gd5 123 swap 0 do i 4 > if drop 234 leave then loop ; -> }T
T{ 1 gd5 -> 123 }T
T{ 5 gd5 -> 123 }T
T{ 6 gd5 -> 234 }T
T{ : gd6 0 swap 0 do i 1+ 0 do i j + 3 = if i unloop i unloop exit then 1+ loop loop ; -> }T
T{ 1 gd6 -> 1 }T
T{ 2 gd6 -> 3 }T
T{ 3 gd6 -> 4 1 2 }T
T{ : qd ?do i loop ; -> }T
T{ 789 789 qd -> }T
T{ -9876 -9876 qd -> }T
T{ 5 0 qd -> 0 1 2 3 4 }T
T{ : pl 0 10 0 do 1+ 3 +loop ; -> }T
T{ pl -> 4 }T
T{ : pl2 0 swap 0 do 1+ dup +loop ; -> }T
T{ 10 pl2 -> 4 }T
T{ : exit1 1 exit 2 ; -> }T
T{ exit1 -> 1 }T
T{ : cs1 case 1 of 111 endof 2 of 222 endof 3 of 333 endof >r 999 r> endcase ; -> }T
T{ 1 cs1 -> 111 }T
T{ 2 cs1 -> 222 }T
T{ 3 cs1 -> 333 }T
T{ 4 cs1 -> 999 }T
T{ : cs2 >r case -1 of case r@ 1 of 100 endof 2 of 200 endof >r -300 r> endcase endof
     -2 of case r@ 1 of -99 endof >r -199 r> endcase endof >r 299 r> endcase r> drop ; -> }T
T{ -1 1 cs2 -> 100 }T
T{ -1 2 cs2 -> 200 }T
T{ -1 3 cs2 -> -300 }T
T{ -2 1 cs2 -> -99 }T
T{ -2 2 cs2 -> -199 }T
T{ 0 2 cs2 -> 299 }T

\ ---- the compiler's own words
T{ : gt1 123 ; -> }T
T{ ' gt1 execute -> 123 }T
T{ : gt2 ['] gt1 ; immediate -> }T
T{ gt2 execute -> 123 }T
T{ : gt3 gt2 literal ; -> }T
T{ gt3 -> ' gt1 }T
T{ : gc1 [char] x ; -> }T
T{ gc1 -> 120 }T
T{ char hello -> 104 }T
T{ : gc4 [ 1 2 + ] literal ; -> }T
T{ gc4 -> 3 }T
T{ : gt4 postpone gt1 ; immediate -> }T
T{ : gt5 gt4 ; -> }T
T{ gt5 -> 123 }T
T{ : gt6 345 ; immediate -> }T
T{ : gt7 postpone gt6 ; -> }T
T{ gt7 -> 345 }T
T{ : gs3 state @ ; immediate -> }T
T{ gs3 -> 0 }T
T{ : gs4 gs3 literal ; gs4 -> true }T
T{ : nop : postpone ; ; -> }T
T{ nop nop1 nop nop2 -> }T
T{ nop1 -> }T
T{ : gdx 123 ; : gdx gdx 234 ; -> }T
T{ gdx -> 123 234 }T
T{ : gcomp [ ' dup compile, ] ; -> }T
T{ 7 gcomp -> 7 7 }T
T{ : rec1 dup 0> if 1- recurse then ; -> }T
T{ 5 rec1 -> 0 }T
T{ gt1 -> 123 }T
T{ : imm-test 1 ; immediate -> }T
T{ ' imm-test execute -> 1 }T
T{ : find-test c" dup" find ; -> }T
T{ find-test -> ' dup -1 }T
T{ c" gt6" find -> ' gt6 1 }T
T{ c" no-such-word" find nip -> 0 }T

\ ---- strings in definitions
T{ : gs1 s" abc" ; -> }T
T{ gs1 nip -> 3 }T
T{ gs1 drop c@ -> 97 }T
T{ : gs2 c" xy" ; -> }T
T{ gs2 count nip -> 2 }T
T{ gs2 count drop c@ -> 120 }T

\ ---- the interpreter
T{ : gn2 base @ >r hex base @ decimal base @ r> base ! ; -> }T
T{ gn2 -> 16 10 }T
T{ #1289 -> 1289 }T
T{ #-1289 -> -1289 }T
T{ $12eF -> 4847 }T
T{ $-12eF -> -4847 }T
T{ %10010110 -> 150 }T
T{ %-10010110 -> -150 }T
T{ 'z' -> 122 }T
T{ 1. -> 1 0 }T
T{ -2. -> -2 -1 }T
T{ hex ff decimal -> 255 }T
T{ 1 DUP SWAP -> 1 1 }T
T{ 1 Dup -> 1 1 }T
T{ 1	2 	+ -> 3 }T
T{ s" 1 2 +" evaluate -> 3 }T
T{ : ge1 s" 123" ; immediate -> }T
T{ : ge2 evaluate ; immediate -> }T
T{ : ge3 ge1 ge2 ; -> }T
T{ ge3 -> 123 }T
T{ : ge5 s" : ge6 456 ;" evaluate ; ge5 ge6 -> 456 }T
T{ : gs5 source nip ; -> }T
T{ s" gs5" evaluate -> 3 }T
T{ : gs6 >in @ ; -> }T
T{ s" gs6" evaluate -> 3 }T
T{ : gs7 s" source" 2dup evaluate >r swap >r = r> r> = ; -> }T
T{ gs7 -> true true }T
T{ char : parse hello: swap drop -> 5 }T
T{ bl word hello count nip -> 5 }T
T{ parse-name  abc nip -> 3 }T
variable scans
: rescan? -1 scans +! scans @ if 0 >in ! then ;
T{ 2 scans !
345 rescan?
-> 345 345 }T
T{ : gr3 >in @ 1 ; -> }T
T{ ( a comment ) 1 -> 1 }T
T{ 1 \ a comment to the end of the line
   -> 1 }T

\ ---- number conversion and output
: s123 s" 123" ;
T{ 0 0 s123 >number -> 123 0 s123 + 0 }T
T{ 0 0 s" 12a" >number nip -> 12 0 1 }T
: gp2 <# 123 0 #s #> s" 123" compare ;
T{ gp2 -> 0 }T
: gp3 <# -5 dup abs 0 #s rot sign #> s" -5" compare ;
T{ gp3 -> 0 }T
: gp4 <# 1 0 # # #> s" 01" compare ;
T{ gp4 -> 0 }T
: gp5 <# [char] x hold 7 0 #s #> s" 7x" compare ;
T{ gp5 -> 0 }T
: gp6 base @ >r hex <# 255 0 #s #> r> base ! s" FF" compare ;
T{ gp6 -> 0 }T
T{ 3 5 within -> 3 5 within }T
T{ 1 0 5 within -> true }T
T{ 5 0 5 within -> false }T
T{ -1 0 5 within -> false }T

\ ---- exit, immediate words found by find, environment
T{ s" no-such-query" environment? -> false }T
T{ bl -> 32 }T
