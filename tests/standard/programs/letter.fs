\ The letter F drawn in stars, as the first chapter of Starting Forth does.
: star ( -- ) 42 emit ;
: stars ( n -- ) 0 ?do star loop ;
: margin ( -- ) cr 10 spaces ;
: blip ( -- ) margin star ;
: bar ( -- ) margin 5 stars ;
: F ( -- ) bar blip bar blip blip cr ;
F
