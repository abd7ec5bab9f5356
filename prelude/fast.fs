( fast.fs: the machine-code words, assembled once )
( forth-sdl --fast and forth-svga --fast evaluate this text after their prelude, )
( before the files; loaded as a file of its own it does the same. Each word here )
( gives what the prelude's word of that name gives, faults included, but runs its )
( bytes where they lie instead of assembling them again at every call. )

( code, : b1 .. bk k -- lays the k bytes over the call that create has just laid, )
( the item below k first, then a return. Laid byte by byte, as there is no code: yet: )
( MOV EDI,h / MOV EDX,[EDI] / SUB EDX,5 / MOV ECX,EAX / JECXZ +6 / LODSD / )
( MOV [EDX],AL / INC EDX / LOOP -6 / MOV BYTE [EDX],C3 / INC EDX / MOV [EDI],EDX / LODSD / RET )
create code, h @ -5 + h !
$bf 1, h , $8b 1, $17 1, $83 1, $ea 1, $05 1, $89 1, $c1 1, $e3 1, $06 1, $ad 1, $88 1, $02 1,
$42 1, $e2 1, $fa 1, $c6 1, $02 1, $c3 1, $42 1, $89 1, $17 1, $ad 1, $c3 1,

( code: b1 .. bk k -- , parses a name: a word that runs the k bytes and a return. )
( The bytes are written last byte first, then their count, as for code[ ... ]code: )
( $06 $87 2 code: swap is the prelude's swap. This first one checks nothing; )
( the one defined below with its help does. )
: code: create code, ;

( cell-bytes: x -- b3 b2 b1 b0 , the four bytes of x as a byte list takes them )
( MOV EDX,EAX / SHR EAX,24 / SUB ESI,12 / MOV [ESI+8],EAX / MOV EAX,EDX / SHR EAX,16 / )
( AND EAX,FF / MOV [ESI+4],EAX / MOVZX EAX,DH / MOV [ESI],EAX / MOVZX EAX,DL )
$c2 $b6 $0f $06 $89 $c6 $b6 $0f $04 $46 $89 $00 $00 $00 $ff $25 $10 $e8 $c1 $d0 $89 $08 $46 $89
$0c $ee $83 $18 $e8 $c1 $c2 $89 32 code: cell-bytes

( code-fits?: b1 .. bk k d -- b1 .. bk k true , or false with the k bytes and k dropped: )
( d is the depth below it. True when the stack holds k items below k, each of them is a )
( byte, 0 to 255, and the word fits below asmbase; else as many items as there are go. )
( MOV ECX,[ESI] / CMP ECX,EAX / JAE bad / MOV EDX,[h] / LEA EBX,[EDX+ECX+1] / ADD EDX,5 / )
( CMP EBX,EDX / JAE +2 / MOV EBX,EDX / CMP EBX,asmbase / JA bad / JECXZ good / )
( CMP DWORD [ESI+ECX*4],FF / JA bad / LOOP back / good: OR EAX,-1 / RET / )
( bad: LEA EBX,[EAX-1] / MOV ECX,[ESI] / CMP ECX,EBX / JB +2 / MOV ECX,EBX / INC ECX / )
( LEA ESI,[ESI+ECX*4] / XOR EAX,EAX )
$c0 $31 $8e $34 $8d $41 $d9 $89 $02 $72 $d9 $39 $0e $8b $ff $58 $8d $c3 $ff $c8 $83 $f5 $e2 $06
$77 $00 $00 $00 $ff $8e $3c $81 $0b $e3 $11 $77 asmbase cell-bytes $fb $81 $d3 $89 $02 $73 $d3 $39
$05 $c2 $83 $01 $0a $5c $8d h cell-bytes $15 $8b $2c $73 $c1 $39 $0e $8b 67 code: code-fits?

( A list that does not fit is reported as a definition that cannot be made: the name )
( and "?", and the rest of the line is dropped. Nothing is defined. )
: code-failed 32 word type '? emit cr 0 word drop drop ;
: code: depth code-fits? if create code, ;; then code-failed ;

( The prelude's machine-code words, with their very bytes. / first: depth divides with it. )
$fb $f7 $99 $ad $c3 $89 6 code: /
$06 $89 $04 $ee $83 5 code: dup
$06 $87 2 code: swap
$04 $46 $87 $06 $87 5 code: rot
$d0 $f7 2 code: not
$04 $c6 $83 $26 $f7 5 code: *
$d0 $89 $fb $f7 $99 $ad $c3 $89 8 code: mod
$d8 $29 $d8 $31 $1f $fb $c1 $c3 $89 9 code: abs
$fb $e2 $47 $17 $88 $ad $c7 $89 $ad $c1 $89 $ad $c2 $89 14 code: fill
$04 $c6 $83 $06 $23 5 code: and
$04 $c6 $83 $06 $8b $06 $89 $02 $7c $06 $3b 11 code: max
$04 $c6 $83 $06 $8b $06 $89 $02 $7f $06 $3b 11 code: min
$04 $c6 $83 $06 $0b 5 code: or
$04 $c6 $83 $06 $33 5 code: xor
$04 $c6 $83 $c0 $19 $01 $e8 $83 $06 $2b 10 code: =
$04 $c6 $83 $ff $ff $ff $ff $b8 $c3 $04 $c6 $83 $c0 $31 $06 $7c $06 $3b 18 code: <

( Stack words )
( drop: LODSD )
$ad 1 code: drop
( nip: ADD ESI,4 )
$04 $c6 $83 3 code: nip
( over: SUB ESI,4 / MOV [ESI],EAX / MOV EAX,[ESI+4] )
$04 $46 $8b $06 $89 $04 $ee $83 8 code: over
( tuck: MOV EDX,[ESI] / MOV [ESI],EAX / SUB ESI,4 / MOV [ESI],EDX )
$16 $89 $04 $ee $83 $06 $89 $16 $8b 9 code: tuck
( 2dup: MOV EDX,[ESI] / SUB ESI,8 / MOV [ESI+4],EAX / MOV [ESI],EDX )
$16 $89 $04 $46 $89 $08 $ee $83 $16 $8b 10 code: 2dup
( 2drop: MOV EAX,[ESI+4] / ADD ESI,8 )
$08 $c6 $83 $04 $46 $8b 6 code: 2drop
( -rot: MOV EDX,[ESI] / MOV ECX,[ESI+4] / MOV [ESI+4],EAX / MOV [ESI],ECX / MOV EAX,EDX )
$d0 $89 $0e $89 $04 $46 $89 $04 $4e $8b $16 $8b 12 code: -rot
( pick: u*4 goes where sp@ would put it, so that 0 pick reads 0 as the prelude's does: )
( MOV EDX,EAX / SHL EDX,2 / MOV [ESI-4],EDX / MOV EAX,[ESI+EAX*4-4] )
$fc $86 $44 $8b $fc $56 $89 $02 $e2 $c1 $c2 $89 12 code: pick

( Math words: one division where the prelude makes two, with the same IDIV EBX )
( -: SUB [ESI],EAX / LODSD )
$ad $06 $29 3 code: -
( neg: NEG EAX )
$d8 $f7 2 code: neg
( /mod: MOV EBX,EAX / MOV EAX,[ESI] / CDQ / IDIV EBX / MOV [ESI],EAX / MOV EAX,EDX )
$d0 $89 $06 $89 $fb $f7 $99 $06 $8b $c3 $89 11 code: /mod
( */: MOV EBX,EAX / LODSD / MUL DWORD [ESI] / ADD ESI,4 / CDQ / IDIV EBX )
$fb $f7 $99 $04 $c6 $83 $26 $f7 $ad $c3 $89 11 code: */
( */mod: MOV EBX,EAX / LODSD / MUL DWORD [ESI] / CDQ / IDIV EBX / MOV [ESI],EAX / MOV EAX,EDX )
$d0 $89 $06 $89 $fb $f7 $99 $26 $f7 $ad $c3 $89 12 code: */mod

( Conditionals )
( >: CMP [ESI],EAX / SETL AL / MOVZX EAX,AL / NEG EAX / ADD ESI,4 )
$04 $c6 $83 $d8 $f7 $c0 $b6 $0f $c0 $9c $0f $06 $39 13 code: >
( <>: SUB EAX,[ESI] / NEG EAX / SBB EAX,EAX / ADD ESI,4 )
$04 $c6 $83 $c0 $19 $d8 $f7 $06 $2b 9 code: <>

( Improved variable words )
( +!: MOV EDX,[ESI] / ADD [EAX],EDX / MOV EAX,[ESI+4] / ADD ESI,8 )
$08 $c6 $83 $04 $46 $8b $10 $01 $16 $8b 10 code: +!
( ++: INC DWORD [EAX] / LODSD )
$ad $00 $ff 3 code: ++
( --: DEC DWORD [EAX] / LODSD )
$ad $08 $ff 3 code: --
( on: MOV DWORD [EAX],-1 / LODSD )
$ad $ff $ff $ff $ff $00 $c7 7 code: on
( off: MOV DWORD [EAX],0 / LODSD )
$ad $00 $00 $00 $00 $00 $c7 7 code: off

( Storage words )
( cell-push: x op -- , parses a name: a word that pushes x itself, op $B8, or the cell )
( at x, op $A1: SUB ESI,4 / MOV [ESI],EAX / MOV EAX,x or MOV EAX,[x] )
: cell-push: >r cell-bytes r> $06 $89 $04 $ee $83 10 code: ;
( here: the cell at h; pad: the cell at pad-area )
h $a1 cell-push: here
pad-area $a1 cell-push: pad
( cells: SHL EAX,2 )
$02 $e0 $c1 3 code: cells
( cell+: ADD EAX,4 )
$04 $c0 $83 3 code: cell+
( char+: INC EAX )
$40 1 code: char+
( chars: nothing to do )
0 code: chars
( count: MOVZX EDX,BYTE [EAX] / INC EAX / SUB ESI,4 / MOV [ESI],EAX / MOV EAX,EDX )
$d0 $89 $06 $89 $04 $ee $83 $40 $10 $b6 $0f 11 code: count

( The return stack rsp, the prelude's own. While its pointer lies from cell 1 up to its )
( limit each word works on it directly; anywhere else it leaves the work to the prelude's )
( word of that name, so that a full or an empty rsp gives what it gives there. )
( >r: MOV EDX,[rsp] / CMP EDX,[rsp+4] / JAE slow / CMP EDX,rsp+4 / JB slow / )
( MOV [EDX+4],EAX / ADD DWORD [rsp],4 / LODSD / RET / slow: MOV EDX,the prelude's >r / JMP EDX )
$e2 $ff ' >r cell-bytes $ba $c3 $ad $04 rsp cell-bytes $05 $83 $04 $42 $89 $0c $72
rsp 4 + cell-bytes $fa $81 $14 $73 rsp 4 + cell-bytes $15 $3b rsp cell-bytes $15 $8b 41 code: >r
( r>: MOV EDX,[rsp] / CMP EDX,[rsp+4] / JA slow / CMP EDX,rsp+4 / JBE slow / SUB ESI,4 / )
( MOV [ESI],EAX / MOV EAX,[EDX] / SUB DWORD [rsp],4 / RET / slow: MOV EDX,the prelude's r> / JMP EDX )
$e2 $ff ' r> cell-bytes $ba $c3 $04 rsp cell-bytes $2d $83 $02 $8b $06 $89 $04 $ee $83 $0f $76
rsp 4 + cell-bytes $fa $81 $17 $77 rsp 4 + cell-bytes $15 $3b rsp cell-bytes $15 $8b 44 code: r>
( r@: as r> without the pointer's move: ... MOV EAX,[EDX] / RET / slow: the prelude's r@ )
$e2 $ff ' r@ cell-bytes $ba $c3 $02 $8b $06 $89 $04 $ee $83 $08 $76
rsp 4 + cell-bytes $fa $81 $10 $77 rsp 4 + cell-bytes $15 $3b rsp cell-bytes $15 $8b 37 code: r@

( The assembler itself, for the words written with code[ ... ]code )
( db,: MOV EDX,[offset] / MOV [EDX],EAX / INC EDX / MOV [offset],EDX / LODSD )
$ad offset cell-bytes $15 $89 $42 $02 $89 offset cell-bytes $15 $8b 16 code: db,
: code[ offset @ dup offset ! ;
: ]code $c3 db, call, asmbase offset ! ;

( The kernel's variables, each pushing the address of the same cell without do-var )
h $b8 cell-push: h
d $b8 cell-push: d
base $b8 cell-push: base
source $b8 cell-push: source
color $b8 cell-push: color
xy $b8 cell-push: xy
hp $b8 cell-push: hp
vp $b8 cell-push: vp
hc $b8 cell-push: hc
vc $b8 cell-push: vc
frame $b8 cell-push: frame

( tc: SHL EAX,3 / SHL DWORD [ESI],3 )
$03 $26 $c1 $03 $e0 $c1 6 code: tc

( Defining words, for the words defined after this: each word's data field is where )
( the prelude's has it, right after the 5 bytes at the word's code address, but those )
( bytes jump to code laid just before the header's code, which does the work itself )
( instead of through do-var's or does>'s return. )
( cell-word: x op -- , parses a name: op B8 pushes the data field, A1 the value in it: )
( SUB ESI,4 / MOV [ESI],EAX / MOV EAX,data or MOV EAX,[data] / RET, then JMP to it, x )
: cell-word $8904ee83 , $06 1, 1, h @ 10 + , $c3 1, create h @ -5 + h ! $e9 1, -16 , , ;
: variable $b8 cell-word ;
: constant $a1 cell-word ;
( array: n -- , parses a name; i -- addr: LEA EAX,[data+EAX*4] / RET, then JMP to it, n cells )
: array $048d 2, $85 1, h @ 10 + , $c3 1, create h @ -5 + h ! $e9 1, -13 , cells allot ;

( Words of the prelude made again, so that they call the words above )
( A count below 1 prints nothing: the loop tests its counter only once decreased )
: stars dup 1 > if drop ;; then '* emit 1 - >r r@ 0 = if r> drop ;; then r> stars ;
: spaces dup 1 > if drop ;; then 32 emit 1 - >r r@ 0 = if r> drop ;; then r> spaces ;
