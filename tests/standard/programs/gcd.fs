\ Euclid's greatest common divisor, and the least common multiple from it.
: gcd ( a b -- gcd ) begin ?dup while tuck mod repeat ;
: lcm ( a b -- lcm ) 2dup gcd */ ;
: show ( a b -- ) 2dup swap . ." and " . ." : gcd " 2dup gcd . ." lcm " lcm . cr ;
48 18 show
17 5 show
100 75 show
270 192 show
