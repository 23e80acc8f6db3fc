#pragma once

#include <string>

// kassiro's dialogue texts, as the tests expect them, written out once.
namespace test::kassiro_texts {

inline const std::string greeting = "Welcome to the ATM services!\n";
inline const std::string password = "Enter password: ";
inline const std::string wrong = "[ERROR] Wrong password.\n";
inline const std::string menu =
    "Please enter your option: \n1: Withdraw money\n2: Consult credit\n3: View password\n"
    "4: Exit\nYour selection: ";
inline const std::string amount = "Enter amount to withdraw: ";
inline const std::string goodbye = "\nThanks for using our services. Goodbye.\n\n";
inline const std::string ended = "\nEnd of transaction.\n";

inline std::string credit(int euros) {
  return "Remaining credit: " + std::to_string(euros) + " Euros\n";
}
inline std::string shown_password(int value) {
  return "\nThe password is: " + std::to_string(value) + "\n";
}
// What follows the menu when the withdrawal prompt is answered.
inline std::string withdrawal(const std::string& outcome, int euros) {
  return menu + amount + outcome + "\n" + credit(euros) + goodbye;
}

// The same texts as a terminal shows them, each line end as CR LF.
inline std::string on_terminal(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

}  // namespace test::kassiro_texts
