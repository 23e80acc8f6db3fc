/* kurvana's dialogue written plainly with scanf and printf: the yardstick for start-up. */
#include <stdio.h>

int main(void) {
  float x = 0;
  float y;
  printf("Enter x value: ");
  if (scanf("%f", &x) != 1) {
    printf("[ERROR] Not a number.\n");
    return 0;
  }
  if (x < -1) {
    y = -1;
  } else if (x >= -1 && x < 0) {
    y = -(x * x);
  } else if (x >= 0 && x < 1) {
    y = x * x;
  } else {
    y = 1;
  }
  printf("y = %f\n", (double)y);
  return 0;
}
