/* The floor for tonegen's run time: a process that only writes BYTES zero
 * bytes to FILE in the writes tonegen makes (32768 bytes each, the last one
 * shorter), and nothing else. Built by compare_sox.sh.
 * Usage: write_floor FILE BYTES */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

enum { BLOCK_BYTES = 32768 };
static char block[BLOCK_BYTES];

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  long long left = atoll(argv[2]);
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  while (left > 0) {
    size_t n = left < BLOCK_BYTES ? (size_t)left : BLOCK_BYTES;
    if (write(fd, block, n) != (ssize_t)n) return 1;
    left -= (long long)n;
  }
  return close(fd) != 0;
}
