/* tallyo's loop written plainly with scanf and printf: the yardstick for speed and start-up.
   The total is kept in 64 bits, so that it is right on the benchmark's data too. */
#include <stdio.h>

int main(void) {
  int a = 0;
  long long sum = 0;
  do {
    if (scanf("%i", &a) != 1) break;
    if (a > 0) sum += a;
  } while (a > 0);
  printf("Sum: %lld", sum);
  return 0;
}
