( Counting the words of a 64 KB text: a word starts at a letter after a space; a b > is true when b > a )
65536 constant size
create spaced size 1 + allot
32 spaced c!
spaced 1 + constant text
text size + constant limit
: ch dup 7 * swap 256 / + 13 mod 3 > if 32 ;; then 97 ;
: filltext dup size > if dup ch over text + c! 1 + filltext ;; then drop ;
: start? dup c@ 32 <> swap 1 - c@ 32 = and ;
: scan dup limit <> if dup start? 1 and rot + swap 1 + scan ;; then drop ;
: wc 0 text scan ;
: units dup if wc drop 1 - units ;; then drop ;
0 filltext
@N@ units
: report 0 color ! clear '= emit 32 emit wc . '; emit ;
report
bye
