( table.fs: the multiplication table up to 10 x 10, each product put in its place with at )

" The products of 1 to 10 by 1 to 10:" type

( entry: row col -- , prints row x col at text row row + 2, text column 4 x col )
: entry 2dup * -rot 4 * swap 2 + swap tc at . ;
( columns: row col -- , the entries of one row from col up to 10 )
: columns 2dup entry 1 + dup 11 = if 2drop ;; then columns ;
( rows: row -- , every row from row up to 10 )
: rows dup 1 columns 1 + dup 11 = if drop ;; then rows ;
1 rows

14 0 tc at
