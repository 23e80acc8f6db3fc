/* A bare read() loop over standard input in 64 KiB pieces, which does nothing with the
   bytes: the floor under any program that reads the same file. */
#include <unistd.h>

static char buffer[1 << 16];

int main(void) {
  for (;;) {
    ssize_t got = read(0, buffer, sizeof buffer);
    if (got <= 0) return got < 0;
  }
}
