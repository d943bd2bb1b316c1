// SPDX-License-Identifier: MIT
/* The floor for tonegen's run time: a process that only writes zero bytes
 * to FILE in the writes tonegen makes, and nothing else. Built by
 * compare_sox.sh.
 *
 * Usage: write_floor FILE BYTES [BLOCK_BYTES]
 *        write_floor FILE --tone FORMAT RATE SECONDS [CHANNELS]
 *
 * The first form writes BYTES bytes in writes of BLOCK_BYTES (default 32768,
 * the legacy tone's 16384 samples of 2 bytes), the last one shorter. The
 * second writes what a tone of that length writes as raw samples: RATE x
 * SECONDS frames of CHANNELS (default 1) samples of FORMAT (8, 16, 24, 32 or
 * float: 1, 2, 3, 4 or 4 bytes), in blocks of 16384 frames. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
  LEGACY_BLOCK_BYTES = 32768,
  BLOCK_FRAMES = 16384,
  MAX_CHANNELS = 8,
  MAX_SAMPLE_BYTES = 4,
  MAX_BLOCK_BYTES = BLOCK_FRAMES * MAX_CHANNELS * MAX_SAMPLE_BYTES
};
static char block[MAX_BLOCK_BYTES];

static const struct {
  const char *name;
  long long bytes;
} FORMATS[] = {{"8", 1}, {"16", 2}, {"24", 3}, {"32", 4}, {"float", 4}};

/* A whole decimal number above 0 and at most `most`; -1 for anything else. */
static long long number(const char *text, long long most) {
  char *end;
  long long value = strtoll(text, &end, 10);
  return *text != '\0' && *end == '\0' && value > 0 && value <= most ? value : -1;
}

static int sample_bytes(const char *name) {
  for (size_t i = 0; i < sizeof FORMATS / sizeof FORMATS[0]; ++i)
    if (strcmp(FORMATS[i].name, name) == 0) return (int)FORMATS[i].bytes;
  return -1;
}

int main(int argc, char **argv) {
  long long total, block_bytes = LEGACY_BLOCK_BYTES;
  if (argc >= 3 && strcmp(argv[2], "--tone") == 0) {
    if (argc != 6 && argc != 7) return 2;
    long long bytes = sample_bytes(argv[3]);
    long long rate = number(argv[4], 1000000000LL), seconds = number(argv[5], 1000000LL);
    long long channels = argc == 7 ? number(argv[6], MAX_CHANNELS) : 1;
    if (bytes < 0 || rate < 0 || seconds < 0 || channels < 0) return 2;
    total = rate * seconds * channels * bytes;
    block_bytes = BLOCK_FRAMES * channels * bytes;
  } else {
    if (argc != 3 && argc != 4) return 2;
    total = strcmp(argv[2], "0") == 0 ? 0 : number(argv[2], 1LL << 50);
    if (argc == 4) block_bytes = number(argv[3], MAX_BLOCK_BYTES);
    if (total < 0 || block_bytes < 0) return 2;
  }
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  for (long long left = total; left > 0;) {
    size_t n = left < block_bytes ? (size_t)left : (size_t)block_bytes;
    if (write(fd, block, n) != (ssize_t)n) return 1;
    left -= (long long)n;
  }
  return close(fd) != 0;
}
