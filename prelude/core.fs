: constant create 4 x, does> @ ;
: variable create 4 x, ;
h @ $20000 + constant asmbase
asmbase variable offset
: db, offset @ ! offset @ 1 + offset ! ;
: dup sp@ @ ;
: dup offset @ $83 db, $ee db, $04 db, $89 db, $06 db, $c3 db, call, asmbase offset ! ;
: code[ offset @ dup offset ! ;
: ]code $c3 db, call, asmbase offset ! ;
: drop sp@ ! ;
: swap code[ $06 $87 2 bytes ]code ;
: rot swap code[ $04 $46 $87 3 bytes ]code ;
: not code[ $d0 $f7 2 bytes ]code ;
: * code[ $04 $c6 $83 $26 $f7 5 bytes ]code ;
: / code[ $fb $f7 $99 $ad $c3 $89 6 bytes ]code ;
: mod code[ $d0 $89 $fb $f7 $99 $ad $c3 $89 8 bytes ]code ;
: abs code[ $d8 $29 $d8 $31 $1f $fb $c1 $c3 $89 9 bytes ]code ;
: fill code[ $fb $e2 $47 $17 $88 $ad $c7 $89 $ad $c1 $89 $ad $c2 $89 14 bytes ]code ;
: abs code[ $D8 $29 $D8 $31 $1F $FB $C1 $C3 $89 9 bytes ]code ;
: and code[ $04 $c6 $83 $06 $23 5 bytes ]code ;
: max code[ $04 $c6 $83 $06 $8b $06 $89 $02 $7c $06 $3b 11 bytes ]code ;
: min code[ $04 $c6 $83 $06 $8b $06 $89 $02 $7f $06 $3b 11 bytes ]code ;
: or code[ $04 $c6 $83 $06 $0b 5 bytes ]code ;
: xor code[ $04 $c6 $83 $06 $33 5 bytes ]code ;
: ( ') word drop drop ;

( Key Constants )
-1 constant true
0 constant false
asmbase $10000 + variable pad-area

( Numeric Bases )
: hex 16 base ! ;
: decimal 10 base ! ;
: octal 8 base ! ;
: binary 2 base ! ;

( The , words are used to allocate single bytes at here )
: here h @ ;
: , 4 x, ;
: 1, 1 x, ;
: 2, 2 x, ;
: 3, 3 x, ;

( Stack Words )
: -rot rot rot ;
: over sp@ 4 + @ ;
: pick 4 * sp@ + @ ;
: nip swap drop ;
: tuck swap over ;
: 2dup over over ;
: 2drop drop drop ;

( Math Words )
: neg -1 * ;
: - neg + ;
: /mod over over / rot rot mod ;
: */ -rot * swap / ;
: */mod -rot * swap /mod ;

( Conditionals )
: = code[ $04 $c6 $83 $c0 $19 $01 $e8 $83 $06 $2b 10 bytes ]code ;
: < code[ $04 $c6 $83 $ff $ff $ff $ff $b8 $c3 $04 $c6 $83 $c0 $31 $06 $7c $06 $3b 18 bytes ]code ;
: <> = not ;
: > swap < ;

( Improved Variable Words )
: off false swap ! ;
: on true swap ! ;
: +! swap over @ + swap ! ;
: ++ 1 swap +! ;
: -- -1 swap +! ;

( Alignment and Storage Allocation )
: pad pad-area @ ;
: align 0 4 here 4 mod - 4 mod x, ;
: allot here @ swap x, ;
: cell+ 4 + ;
: cells 4 * ;
: char+ 1 + ;
: chars 1 * ;
: array create cells allot does> swap cells + ;

( Generate stacks at runtime )
: stack: create here cell+ , here over cells + , cells allot ;
: push dup @ over cell+ @ - -1 < if code[ $01 $0b $0f 3 bytes ]code then 1 cells over +! @ ! ;
: pop dup @ over cell+ - 1 > if code[ $02 $0b $0f 3 bytes ]code then dup @ @ -1 cells rot +! ;

( Return Stack [minimal implementation] )
10 stack: rsp
: >r rsp push ;
: r> rsp pop ;
: r@ rsp pop dup rsp push ;

( String Words )
: " '" word ;
: string: create , , does> dup @ swap cell+ @ swap ;
: count dup char+ swap c@ ;
: place 2dup c! char+ swap cmove ;
: copy$ over c@ 1 + cmove ;

( Other useful words )
: ' 32 word find ;
