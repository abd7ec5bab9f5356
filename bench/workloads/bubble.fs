1000 constant n
create data n cells allot
: init dup n > if n over - over cells data + ! 1 + init ;; then drop ;
: order dup @ over cell+ @ 2dup < if rot dup >r ! r> cell+ ! ;; then 2drop drop ;
: pass 2dup > if over order swap cell+ swap pass ;; then 2drop ;
: sort dup if data over cells data + pass 1 - sort ;; then drop ;
: sorts dup if 0 init n 1 - sort 1 - sorts ;; then drop ;
@N@ sorts
: report 0 color ! clear '= emit 32 emit data @ . data n 1 - cells + @ . '; emit ;
report
bye
