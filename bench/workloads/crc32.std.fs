\ CRC-32 of a 64 KB buffer, the table-driven way; 32-bit results on any cell size
65536 constant size
create buf size allot
create table 256 cells allot
$ffffffff constant ones
: bit ( c -- c' ) dup 1 and if 1 rshift $edb88320 xor else 1 rshift then ;
: mktable ( -- ) 256 0 do i 8 0 do bit loop table i cells + ! loop ;
: fillbuf ( -- ) size 0 do i 31 * 251 mod buf i + c! loop ;
: crc32 ( -- crc )
  ones size 0 do buf i + c@ over xor 255 and cells table + @ swap 8 rshift xor loop ones xor ;
: units ( n -- ) 0 ?do crc32 drop loop ;
mktable fillbuf
@N@ units
: report ( -- ) cr ." = " crc32 dup 16 rshift . 65535 and . ." ;" cr ;
report
bye
