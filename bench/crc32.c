/* bench/workloads/crc32.fs in C (gcc -O2 -m32): the CRC-32 of the same
 * 64 KB buffer, N times, the same table-driven loop; prints the last CRC
 * as that program does, its high and low 16 bits.
 *
 *   crc32 N
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

enum { kSize = 65536 };
static uint8_t buf[kSize];
static uint32_t table[256];

static uint32_t crc32(void) {
  uint32_t c = 0xffffffffu;
  for (int i = 0; i < kSize; ++i) c = table[(c ^ buf[i]) & 255] ^ (c >> 8);
  return ~c;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: crc32 N\n", stderr);
    return 2;
  }
  const long n = atol(argv[1]);
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xedb88320u : c >> 1;
    table[i] = c;
  }
  for (int i = 0; i < kSize; ++i) buf[i] = (uint8_t)(i * 31 % 251);
  /* volatile: every unit is computed, as the Forth programs compute theirs */
  volatile uint32_t sink = 0;
  for (long u = 0; u < n; ++u) sink = crc32();
  (void)sink;
  const uint32_t c = crc32();
  printf("= %u %u ;\n", c >> 16, c & 65535);
  return 0;
}
