\ STRING: compare, search, /string, -trailing, blank, cmove>, sliteral.
: s1 s" abcdef" ;
: s2 s" abc" ;
: s3 s" cde" ;
: s4 s" xyz" ;
T{ s1 s1 compare -> 0 }T
T{ s2 s1 compare -> -1 }T
T{ s1 s2 compare -> 1 }T
T{ s4 s1 compare -> 1 }T
T{ s1 s4 compare -> -1 }T
T{ s1 drop 0 s1 drop 0 compare -> 0 }T
T{ s1 s3 search -> s1 drop 2 + 4 true }T
T{ s1 s4 search -> s1 false }T
T{ s1 s1 drop 0 search -> s1 true }T
T{ s1 2 /string -> s1 drop 2 + 4 }T
T{ s1 0 /string -> s1 }T
: s5 s" abc   " ;
T{ s5 -trailing -> s5 drop 3 }T
T{ s" " -trailing nip -> 0 }T
create buf 8 allot
T{ buf 3 blank buf c@ buf 2 + c@ -> 32 32 }T
T{ s2 buf swap cmove buf buf 1+ 2 cmove> buf 3 s" aab" compare -> 0 }T
T{ s2 buf swap cmove buf buf 1+ 2 cmove buf 3 s" aaa" compare -> 0 }T
T{ : sl [ s2 ] sliteral ; sl s2 compare -> 0 }T
