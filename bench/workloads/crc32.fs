( CRC-32 of a 64 KB buffer, the table-driven way; a b > is true when b > a )
65536 constant size
create buf size allot
create table 1024 allot
( unsigned shifts right, from the signed division: the sign bit comes back in place )
: >>1 dup $7fffffff and 2 / swap 0 > if $40000000 + then ;
: >>8 dup $7fffffff and 256 / swap 0 > if $800000 + then ;
: bit dup 1 and if >>1 $edb88320 xor ;; then >>1 ;
: entry bit bit bit bit bit bit bit bit ;
: mktable dup 256 > if dup entry over cells table + ! 1 + mktable ;; then drop ;
: fillbuf dup size > if dup dup 31 * 251 mod swap buf + c! 1 + fillbuf ;; then drop ;
: step c@ over xor 255 and cells table + @ swap >>8 xor ;
: crcs dup size > if swap over buf + step swap 1 + crcs ;; then drop ;
: crc32 -1 0 crcs not ;
: units dup if crc32 drop 1 - units ;; then drop ;
0 mktable 0 fillbuf
@N@ units
: report 0 color ! clear '= emit 32 emit crc32 dup >>8 >>8 . 65535 and . '; emit ;
report
bye
