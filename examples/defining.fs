( defining.fs: defining words of your own, made with create and does> )
( The prelude makes constant this way: : constant create 4 x, does> @ ; )

( shape: width height colour -- , makes a word that draws that rectangle at the cursor; )
( create makes the word, the three , store its data, and the code after does> runs )
( each time the new word does, with the address of that data on the stack )
: shape: create , , , does> dup @ color ! cell+ dup @ swap cell+ @ swap rect 0 color ! ;
80 24 4 shape: brick
24 24 2 shape: leaf

( counter: -- , makes a word that counts how often it ran and leaves that count )
: counter: create 0 , does> dup ++ @ ;
counter: visits

" Two shapes, drawn where the cursor is:" type
24 16 at brick 24 112 at leaf 24 152 at brick

8 0 tc at " visits counted: " type visits . visits . visits .
10 0 tc at
