/* tallyo's loop written plainly with scanf and printf: the yardstick for speed and start-up. */
#include <stdio.h>

int main(void) {
  int a = 0;
  int sum = 0;
  do {
    if (scanf("%i", &a) != 1) break;
    if (a > 0) sum += a;
  } while (a > 0);
  printf("Sum: %i", sum);
  return 0;
}
