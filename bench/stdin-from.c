/* stdin-from FILE [NAME=VALUE ...] PROGRAM [ARG ...]
 *
 * Runs PROGRAM with FILE as its standard input and the NAME=VALUE pairs
 * added to its environment. The benchmarks start every program through it,
 * so that each one pays the same launch cost and none needs a shell. A
 * program still running after five minutes is ended by SIGALRM (the alarm
 * survives the exec), so that a workload that goes wrong fails the run
 * instead of hanging it. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: stdin-from FILE [NAME=VALUE ...] PROGRAM [ARG ...]\n", stderr);
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 2;
  }
  if (fd != 0) {
    dup2(fd, 0);
    close(fd);
  }
  int i = 2;
  for (; i < argc && strchr(argv[i], '=') && argv[i][0] != '/'; ++i) putenv(argv[i]);
  if (i == argc) {
    fputs("stdin-from: no program\n", stderr);
    return 2;
  }
  alarm(300);
  execv(argv[i], argv + i);
  perror(argv[i]);
  return 127;
}
