\ std.fs: the standard system's words written in Forth.
\ forth-sdl --std and forth-svga --std evaluate this text after their prelude
\ (and after the library of --fast, given both), once the kernel's own
\ standard words are there. It is standard Forth itself: the interpreter
\ already finds names regardless of case, and : ; if do ... are the standard
\ ones. Where a word of the prelude has another meaning under the same name
\ (variable, word, find, ' ...), the one here or in the kernel takes its
\ place; the prelude's own words keep using theirs.

\ ---- constants, variables, values
: variable ( "name" -- ) create 0 , ;
: constant ( x "name" -- ) create , does> @ ;
\ Under --fast (whose library has code-failed) a constant is the
\ instructions that push its value, SUB ESI,4 / MOV [ESI],EAX / MOV EAX,x,
\ which the optimiser copies in place of a call and folds as the number it is.
[defined] code-failed [if]
: constant ( x "name" -- )
  create -5 allot $83 1 x, $ee 1 x, $04 1 x, $89 1 x, $06 1 x, $b8 1 x, , $c3 1 x, ;
[then]
: value ( x "name" -- ) create , does> @ ;
: 2variable ( "name" -- ) create 0 , 0 , ;
: 2! ( x1 x2 a-addr -- ) swap over ! cell+ ! ;
: 2@ ( a-addr -- x1 x2 ) dup cell+ @ swap @ ;
: 2constant ( x1 x2 "name" -- ) create , , does> 2@ ;
: 2value ( x1 x2 "name" -- ) create , , does> 2@ ;
\ A value's word is a call of its does> part: the call's target tells a
\ 2value from a value.
: does-part ( xt -- addr ) dup 1+ @ + 5 + ;
0 0 2value a-2value
' a-2value does-part constant 2value-does
: store, ( addr xt -- ) swap state @ if postpone literal compile, else swap execute then ;
: to ( x "name" -- )
  ' dup does-part 2value-does = if >body ['] 2! else >body ['] ! then store, ; immediate
: buffer: ( u "name" -- ) create allot ;
32 constant bl
-1 constant true
0 constant false

\ ---- data space
: c, ( char -- ) 1 x, ;
: aligned ( addr -- a-addr ) 3 + -4 and ;
: align ( -- ) here aligned here - allot ;
: erase ( addr u -- ) 0 fill ;
: blank ( c-addr u -- ) bl fill ;

\ ---- stack
: 2swap ( x1 x2 x3 x4 -- x3 x4 x1 x2 ) rot >r rot r> ;
: 2over ( x1 x2 x3 x4 -- x1 x2 x3 x4 x1 x2 ) 3 pick 3 pick ;
: roll ( xu xu-1 .. x0 u -- xu-1 .. x0 xu )
  dup 0= if drop exit then swap >r 1- recurse r> swap ;
: within ( n1 n2 n3 -- flag ) over - >r - r> u< ;
: not ( x -- flag ) 0= ;

\ ---- double cells
: d>s ( d -- n ) drop ;
: d0= ( d -- flag ) or 0= ;
: d0< ( d -- flag ) nip 0< ;
: d= ( d1 d2 -- flag ) rot = -rot = and ;
: d< ( d1 d2 -- flag ) rot 2dup = if 2drop u< else > nip nip then ;
: du< ( ud1 ud2 -- flag ) rot 2dup = if 2drop u< else u> nip nip then ;
: dabs ( d -- ud ) dup 0< if dnegate then ;
: dmax ( d1 d2 -- d3 ) 2over 2over d< if 2swap then 2drop ;
: dmin ( d1 d2 -- d3 ) 2over 2over d< 0= if 2swap then 2drop ;
: m+ ( d1 n -- d2 ) s>d d+ ;
: d2* ( d -- d' ) 2dup d+ ;
: d2/ ( d -- d' ) dup 1 and >r 2/ swap 1 rshift r> 31 lshift or swap ;
: 2literal ( x1 x2 -- ) swap postpone literal postpone literal ; immediate
: 2rot ( x1 x2 x3 x4 x5 x6 -- x3 x4 x5 x6 x1 x2 ) 5 roll 5 roll ;

\ ---- pictured numeric output, in a buffer of its own
create hold-area 100 chars allot
here constant hold-end
variable hld
: <# ( -- ) hold-end hld ! ;
\ A hold with no room left (or with no <# before it) would store outside the
\ buffer, over the words laid down before it: it is the standard's -17.
: hold ( char -- )
  hld @ hold-area - 1- [ hold-end hold-area - ] literal u< 0= if -17 throw then
  -1 hld +! hld @ c! ;
: holds ( c-addr u -- ) begin dup while 1- 2dup + c@ hold repeat 2drop ;
: sign ( n -- ) 0< if [char] - hold then ;
: ud/mod ( ud u -- rem udquot ) >r 0 r@ um/mod r> swap >r um/mod r> ;
: # ( ud -- ud' ) base @ ud/mod rot dup 9 > if 7 + then [char] 0 + hold ;
: #s ( ud -- 0 0 ) begin # 2dup or 0= until ;
: #> ( xd -- c-addr u ) 2drop hld @ hold-end over - ;

\ ---- number output
: space ( -- ) bl emit ;
: spaces ( n -- ) 0 max 0 ?do space loop ;
: d.r ( d n -- ) >r tuck dabs <# #s rot sign #> r> over - spaces type ;
: d. ( d -- ) 0 d.r space ;
: .r ( n1 n2 -- ) >r s>d r> d.r ;
: . ( n -- ) s>d d. ;
: u.r ( u n -- ) >r 0 <# #s #> r> over - spaces type ;
: u. ( u -- ) 0 u.r space ;
: ud. ( ud -- ) <# #s #> type space ;
: ? ( a-addr -- ) @ . ;
: .s ( -- ) ." <" depth 0 .r ." > " depth 0 ?do depth i - 1- pick . loop ;
: hex ( -- ) 16 base ! ;
: decimal ( -- ) 10 base ! ;

\ ---- strings
: /string ( c-addr u n -- c-addr' u' ) rot over + -rot - ;
: -trailing ( c-addr u -- c-addr u' )
  begin dup while 2dup + 1- c@ bl = while 1- repeat then ;

\ ---- deferred words
: defer ( "name" -- ) create ['] abort , does> @ execute ;
: defer! ( xt2 xt1 -- ) >body ! ;
: defer@ ( xt1 -- xt2 ) >body @ ;
: is ( xt "name" -- )
  state @ if postpone ['] postpone defer! else ' defer! then ; immediate
: action-of ( "name" -- xt )
  state @ if postpone ['] postpone defer@ else ' defer@ then ; immediate

\ ---- compiling
: [compile] ( "name" -- ) ' compile, ; immediate

\ ---- structures, as the facility word set's extension has them
: begin-structure ( "name" -- struct-sys 0 ) create here 0 0 , does> @ ;
: end-structure ( struct-sys +n -- ) swap ! ;
: +field ( n1 n2 "name" -- n3 ) create over , + does> @ + ;
: field: ( n1 "name" -- n2 ) aligned 1 cells +field ;
: cfield: ( n1 "name" -- n2 ) 1 chars +field ;

\ ---- tools
: dump ( addr u -- )
  base @ >r hex
  0 ?do
    i 16 mod 0= if cr dup i + 8 u.r ." :" then
    dup i + c@ 0 <# # # #> space type
  loop drop cr r> base ! ;

\ ---- the console, as the facility word set has it
: page ( -- ) clear ;
: at-xy ( col row -- ) 8 * swap 8 * at ;

\ ---- with --fast: code: lays its word in this system's space
[defined] code-failed [if]
: code-bytes? ( b1 .. bk k -- b1 .. bk k flag ) \ each of the k items a byte
  true over 0 ?do i 2 + pick 255 u> if drop false then loop ;
: drop-items ( x1 .. xn k -- ) \ k of them, or as many as there are
  depth 1- 2dup u> if nip else drop then 0 ?do drop loop ;
: code: ( b1 .. bk k "name" -- )
  dup depth 2 - u> if drop-items code-failed exit then
  code-bytes? 0= if drop-items code-failed exit then
  create -5 allot 0 ?do c, loop $c3 c, ;
[then]
