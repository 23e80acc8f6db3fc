/* Real numbers read with scanf("%f") until there are none: the yardstick for the real read. */
#include <stdio.h>

int main(void) {
  float x;
  double sum = 0;
  while (scanf("%f", &x) == 1) sum += x;
  printf("Sum: %f\n", sum);
  return 0;
}
