\ CORE EXT: each word's standard behaviour.
T{ 0 0<> -> false }T
T{ -5 0<> -> true }T
T{ 1 0> -> true }T
T{ 0 0> -> false }T
T{ -1 0> -> false }T
T{ 1 2 <> -> true }T
T{ 2 2 <> -> false }T
T{ 1 2 u> -> false }T
T{ -1 1 u> -> true }T
T{ 1 2 nip -> 2 }T
T{ 1 2 tuck -> 2 1 2 }T
T{ 1 2 3 0 pick -> 1 2 3 3 }T
T{ 1 2 3 2 pick -> 1 2 3 1 }T
T{ 1 2 3 0 roll -> 1 2 3 }T
T{ 1 2 3 1 roll -> 1 3 2 }T
T{ 1 2 3 2 roll -> 2 3 1 }T
T{ : t2r 2>r 2r@ 2r> ; -> }T
T{ 1 2 t2r -> 1 2 1 2 }T
T{ true -> -1 }T
T{ false -> 0 }T
T{ 3 1 5 within -> true }T
T{ 0 1 5 within -> false }T
T{ min-int max-int max-int within -> false }T
T{ 7 value v7 -> }T
T{ v7 -> 7 }T
T{ 9 to v7 v7 -> 9 }T
T{ : setv7 to v7 ; 11 setv7 v7 -> 11 }T
T{ :noname 1 2 + ; execute -> 3 }T
T{ :noname dup * ; constant sq 5 sq execute -> 25 }T
T{ : qd1 ?do i loop ; 3 3 qd1 -> }T
T{ : ag begin dup 5 = if exit then 1+ again ; 0 ag -> 5 }T
T{ defer d1 -> }T
T{ ' dup is d1 5 d1 -> 5 5 }T
T{ ' drop ' d1 defer! 5 6 d1 -> 5 }T
T{ ' d1 defer@ -> ' drop }T
T{ : d1? action-of d1 ; d1? -> ' drop }T
T{ 5 buffer: b5 -> }T
T{ b5 here 5 - = -> true }T
T{ s" hello" nip -> 5 }T
T{ : cq c" abc" ; cq count nip -> 3 }T
T{ : hs <# s" abc" holds 0 0 #> ; hs s" abc" compare -> 0 }T
T{ s\" a\tb" nip -> 3 }T
T{ s\" \x41\q" drop c@ -> 65 }T
T{ : pn parse-name ; pn xyz nip -> 3 }T
T{ 65 parse xyzA nip -> 3 }T
T{ source-id -> source-id }T
T{ unused 0> -> true }T
T{ 10 pad c! pad c@ -> 10 }T
T{ here 0 c, here swap - -> 1 }T
T{ char a here c! here 1 erase here c@ -> 0 }T
T{ 5 .( text of .( ) -> 5 }T
T{ 4 hex 10 decimal -> 4 16 }T
T{ 2 base ! 1010 decimal -> 10 }T
T{ marker m1 : m1-word 1 ; [defined] m1-word m1 [defined] m1-word -> true false }T
T{ : my-dup [compile] dup ; immediate 7 my-dup -> 7 7 }T
T{ : my-if [compile] if ; immediate : cp1 my-if 1 else 2 then ; 0 cp1 5 cp1 -> 2 1 }T
variable si-count
: si-inc 1 si-count +! ;
T{ 0 si-count !
save-input si-inc si-count @ 2 < [if] restore-input [else] drop [then]
si-count @ -> 2 }T
T{ 9 1 restore-input -> true }T
\ postpone and ." compile the system's own compile, and type, whatever a
\ program names so later
marker forget-redefinitions
T{ : compile, drop ; : type 2drop 99 ; -> }T
T{ : imm-dup postpone dup ; immediate : t8 3 imm-dup ; t8 -> 3 3 }T
T{ : t9 ." x" ; t9 -> }T
forget-redefinitions
