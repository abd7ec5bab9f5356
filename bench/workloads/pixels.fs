: pixels dup 307200 > if dup dup frame @ + c! 1 + pixels ;; then drop ;
: fills dup if 0 pixels 1 - fills ;; then drop ;
@N@ fills
bye
