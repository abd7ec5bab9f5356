\ EXCEPTION: catch and throw, abort, abort", and the system's own errors as throws.
: t1 9 ;
: c1 1 2 3 ['] t1 catch ;
T{ c1 -> 1 2 3 9 0 }T
: t2 8 0 throw ;
T{ ' t2 catch -> 8 0 }T
: t3 7 8 9 99 throw ;
: c3 1 2 ['] t3 catch ;
T{ c3 -> 1 2 99 }T
: t4 1- dup 0> if recurse else 999 throw drop then ;
: c4 3 4 5 10 ['] t4 catch -112 ;
T{ c4 -> 3 4 5 0 999 -112 }T
: t5 2drop 2drop 9999 throw ;
: c5 1 2 3 4 ['] t5 catch depth >r drop 2drop 2drop r> ;
T{ c5 -> 5 }T
: nested ['] t3 catch 1+ throw ;
T{ ' nested catch -> 100 }T
T{ : ab1 abort ; ' ab1 catch -> -1 }T
T{ : ab2 abort" never seen" ; 0 ' ab2 catch -> 0 }T
T{ 1 ' ab2 catch nip -> -2 }T
T{ : ab3 1 abort" shown" 5 ; ' ab3 catch -> -2 }T
T{ s" no-such-word-here" ' evaluate catch nip nip -> -13 }T
T{ : div0 1 0 / ; ' div0 catch -> -10 }T
T{ : bad@ 0 @ ; ' bad@ catch -> -9 }T
T{ : under drop drop drop ; ' under catch -> -4 }T
T{ : deep recurse ; ' deep catch -> -5 }T
T{ s" 1 0 mod" ' evaluate catch nip nip -> -10 }T
T{ : again? 1 2 ['] div0 catch drop + ; again? -> 3 }T
T{ : badmove 0 here 10 move ; ' badmove catch -> -9 }T
T{ : badfill 0 10 0 fill ; ' badfill catch -> -9 }T
T{ : badcompare 0 4 here 4 compare ; ' badcompare catch -> -9 }T
\ A hold with no room left in the buffer is -17, and the words laid down
\ before the buffer stay whole.
: holdmany 0 0 <# 1000 0 do [char] a hold loop #> ;
T{ ' holdmany catch -> -17 }T
T{ 1 2 3 4 5 6 2rot -> 3 4 5 6 1 2 }T
T{ 12 0 <# #s #> s" 12" compare -> 0 }T
