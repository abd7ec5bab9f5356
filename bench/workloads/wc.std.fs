\ Counting the words of a 64 KB text: a word starts at a letter after a space
65536 constant size
create spaced size 1+ allot
bl spaced c!
spaced 1+ constant text
: ch ( i -- c ) dup 7 * swap 256 / + 13 mod 3 < if bl else [char] a then ;
: filltext ( -- ) size 0 do i ch text i + c! loop ;
: wc ( -- n ) 0 text size + text do i c@ bl <> i 1- c@ bl = and if 1+ then loop ;
: units ( n -- ) 0 ?do wc drop loop ;
filltext
@N@ units
: report ( -- ) cr ." = " wc . ." ;" cr ;
report
bye
