/* bench/workloads/wc.fs in C (gcc -O2 -m32): the words of the same 64 KB
 * text counted N times, a word starting at a letter after a space; prints
 * the count as that program does.
 *
 *   wc N
 */
#include <stdio.h>
#include <stdlib.h>

enum { kSize = 65536 };
static unsigned char spaced[kSize + 1] = {' '};

static int wc(const unsigned char* text) {
  int n = 0;
  for (int i = 0; i < kSize; ++i) n += text[i] != ' ' && text[i - 1] == ' ';
  return n;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: wc N\n", stderr);
    return 2;
  }
  const long n = atol(argv[1]);
  unsigned char* text = spaced + 1;
  for (int i = 0; i < kSize; ++i) text[i] = (i * 7 + i / 256) % 13 < 3 ? ' ' : 'a';
  /* volatile text: every unit counts anew, as the Forth programs do */
  volatile int sink = 0;
  for (long u = 0; u < n; ++u) sink = wc(*(unsigned char* volatile*)&text);
  (void)sink;
  printf("= %d ;\n", wc(text));
  return 0;
}
