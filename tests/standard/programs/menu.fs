\ A menu: each choice by number, through case, and an answer for the rest.
: .item ( n -- )
  case
    1 of ." Coffee" endof
    2 of ." Tea" endof
    3 of ." Juice" endof
    dup . ." is not on the menu"
  endcase ;
: .menu ( -- ) 4 1 do i . ." - " i .item cr loop ;
: order-drink ( n -- ) ." You ordered: " .item cr ;
.menu
2 order-drink
5 order-drink
