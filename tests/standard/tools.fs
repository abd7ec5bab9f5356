\ TOOLS and FILE's conditional compilation: [if] [else] [then] [defined] [undefined].
T{ [defined] dup -> true }T
T{ [defined] no-such-word -> false }T
T{ [undefined] no-such-word -> true }T
T{ true [if] 1 [else] 2 [then] -> 1 }T
T{ false [if] 1 [else] 2 [then] -> 2 }T
T{ false [if] 1 [if] 2 [else] 3 [then] [else] 4 [then] -> 4 }T
T{ true [if] 1 false [if] 2 [else] 3 [then] [else] 4 [then] -> 1 3 }T
T{ false [if]
     this is skipped over lines
   [else] 5
   [then] -> 5 }T
T{ true [IF] 6 [THEN] -> 6 }T
T{ key? -> false }T
variable q  5 q !
T{ q @ -> 5 }T
begin-structure point
  field: p.x
  field: p.y
  cfield: p.tag
end-structure
T{ point -> 9 }T
T{ 0 p.x 0 p.y 0 p.tag -> 0 4 8 }T
T{ 100 p.y -> 104 }T
