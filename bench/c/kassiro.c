/* kassiro's dialogue written plainly with scanf and printf: the yardstick for start-up. */
#include <stdio.h>

/* Asks for a password, then carries out one menu choice on a balance that lives only for this run,
   and says goodbye. A failed password check ends it before the menu. */
int main(void) {
  const int expected_password = 5807;
  int number = 0, choice = 0, amount, withdraw = 0;
  printf("Welcome to the ATM services!\n");
  printf("Enter password: ");
  if (scanf("%i", &number) != 1 || number != expected_password) {
    printf("[ERROR] Wrong password.\n");
    return 0;
  }
  amount = 3000;
  printf(
      "Please enter your option: \n1: Withdraw money\n2: Consult credit\n3: View password\n4: "
      "Exit\n");
  printf("Your selection: ");
  /* Input that is not a number falls to the default case, as option 4 does. */
  if (scanf("%i", &choice) != 1) choice = 0;
  switch (choice) {
    case 1:
      printf("Enter amount to withdraw: ");
      /* A negative amount must be refused before the balance test, which it would pass: -50 would
         raise 3000 to 3050. */
      if (scanf("%i", &withdraw) != 1 || withdraw < 0) {
        printf("[ERROR] Invalid amount.");
      } else if (withdraw > amount) {
        printf("[ERROR] Insufficient credit.");
      } else {
        printf("[OK] Withdraw %i Euros. ", withdraw);
        amount -= withdraw;
      }
      printf("\nRemaining credit: %i Euros\n", amount);
      break;
    case 2:
      printf("\nRemaining credit: %i Euros\n", amount);
      break;
    case 3:
      printf("\nThe password is: %i\n", number);
      break;
    default:
      printf("\nEnd of transaction.\n");
  }
  printf("\nThanks for using our services. Goodbye.\n\n");
  return 0;
}
