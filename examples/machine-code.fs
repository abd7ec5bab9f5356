( machine-code.fs: words written in IA-32 machine code, between code[ and ]code )
( The code finds the top of the stack in EAX and the rest through ESI, and may )
( change EBX, ECX, EDX and EDI. Its bytes are written last byte first, then their count. )

( 2*: n -- 2n, SHL EAX,1 is D1 E0 )
: 2* code[ $e0 $d1 2 bytes ]code ;
( lshift: x n -- x shifted left by n bits, MOV ECX,EAX / LODSD / SHL EAX,CL is 89 C1 AD D3 E0 )
: lshift code[ $e0 $d3 $ad $c1 $89 5 bytes ]code ;
( bswap: x -- x with its four bytes the other way round, BSWAP EAX is 0F C8 )
: bswap code[ $c8 $0f 2 bytes ]code ;

( These assemble their bytes again at every call. With --fast, or after the )
( library fast.fs, code: lays the same list down once, as a word of its own: )
( $e0 $d1 2 code: 2*  makes the same 2*, its bytes run where they lie. )

" Powers of two by 2*:" type cr
: powers dup . 2* dup 65536 = if drop ;; then powers ;
1 powers cr cr
" 1 10 lshift is " type 1 10 lshift . cr
" $12345678 bswap is, in hex, " type hex $12345678 bswap . decimal cr
