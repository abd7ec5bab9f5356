\ DOUBLE: the words programs commonly use.
T{ 1. 2. d+ -> 3. }T
T{ -1. 1. d+ -> 0. }T
T{ max-uint 0 1 0 d+ -> 0 1 }T
T{ 5. 3. d- -> 2. }T
T{ 0 1 1 0 d- -> max-uint 0 }T
T{ 1. dnegate -> -1. }T
T{ 0. dnegate -> 0. }T
T{ 0 1 dnegate -> 0 -1 }T
T{ -5. dabs -> 5. }T
T{ 5. dabs -> 5. }T
T{ 1. 1. d= -> true }T
T{ 1. 2. d= -> false }T
T{ 1. 2. d< -> true }T
T{ -1. 1. d< -> true }T
T{ 0 1 max-uint 0 d< -> false }T
T{ 5. d>s -> 5 }T
T{ -5. d>s -> -5 }T
T{ 1. 1 m+ -> 2. }T
T{ -1. 1 m+ -> 0. }T
T{ 1 2 2constant c12 -> }T
T{ c12 -> 1 2 }T
T{ 2variable v12 -> }T
T{ 3 4 v12 2! v12 2@ -> 3 4 }T
T{ : l12 [ 5 6 ] 2literal ; l12 -> 5 6 }T
T{ 0. d0= -> true }T
T{ -1. d0< -> true }T
T{ 1. d2* -> 2. }T
T{ -2. d2/ -> -1. }T
T{ 1. 2. dmax -> 2. }T
T{ 1. 2. dmin -> 1. }T
: d.s <# #s #> ;
T{ 12345. d.s s" 12345" compare -> 0 }T
T{ 100000000000. d.s s" 100000000000" compare -> 0 }T
T{ 5. 3 2 m*/ -> 7. }T
T{ -5. 3 2 m*/ -> -8. }T
T{ 5. -3 2 m*/ -> -8. }T
T{ 100000000000. 3 7 m*/ -> 42857142857. }T
T{ max-int 0 max-int max-int m*/ -> max-int 0 }T
T{ 1 2 3 4 5 6 2rot -> 3 4 5 6 1 2 }T
T{ 1 2 2value v2 v2 -> 1 2 }T
T{ 3 4 to v2 v2 -> 3 4 }T
T{ : set-v2 to v2 ; 5 6 set-v2 v2 -> 5 6 }T
T{ 8 value v1 9 to v1 v1 -> 9 }T
