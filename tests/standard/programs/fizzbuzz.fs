\ FizzBuzz from 1 to 20, one a line.
: fizz? ( n -- flag ) 3 mod 0= ;
: buzz? ( n -- flag ) 5 mod 0= ;
: fizzbuzz ( n -- )
  dup fizz? over buzz? and if drop ." FizzBuzz" exit then
  dup fizz? if drop ." Fizz" exit then
  dup buzz? if drop ." Buzz" exit then
  . ;
: fizzbuzz-run ( -- ) 21 1 do i fizzbuzz cr loop ;
fizzbuzz-run
