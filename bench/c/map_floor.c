/* The floors of two ways to a file's bytes, each with one look at every 64th byte, the least
   that a kernel reading them all does: read() into a buffer of 256 KiB, as tallyo reads, or
   the file mapped, its pages faulted in as the looks reach them, with the kernel told that
   they go in order (MADV_SEQUENTIAL) or not, or all at once (MAP_POPULATE). Usage:
   map_floor read|map|sequential|populate < FILE. Prints the sum of the bytes looked at, the
   same for all four. */
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[1 << 18];

int main(int argc, char** argv) {
  unsigned long sum = 0;
  if (argc != 2) return 2;
  if (strcmp(argv[1], "read") == 0) {
    for (;;) {
      ssize_t got = read(0, buffer, sizeof buffer);
      if (got < 0) return 1;
      if (got == 0) break;
      /* A regular file fills each buffer but the last, whose size is a multiple of 64. */
      for (ssize_t i = 0; i < got; i += 64) sum += (unsigned char)buffer[i];
    }
  } else {
    struct stat st;
    if (fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    size_t size = (size_t)st.st_size;
    int flags = MAP_PRIVATE | (strcmp(argv[1], "populate") == 0 ? MAP_POPULATE : 0);
    const unsigned char* p = mmap(NULL, size, PROT_READ, flags, 0, 0);
    if (p == MAP_FAILED) return 1;
    if (strcmp(argv[1], "sequential") == 0 && madvise((void*)p, size, MADV_SEQUENTIAL) != 0) {
      return 1;
    }
    for (size_t i = 0; i < size; i += 64) sum += p[i];
    if (munmap((void*)p, size) != 0) return 1;
  }
  printf("%lu\n", sum);
  return 0;
}
