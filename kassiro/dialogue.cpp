#include "kassiro/dialogue.hpp"

#include <cstdint>
#include <string_view>

namespace kassiro {

void dialogue(console::Input& in, console::Output& out, const Setting& setting) {
  out.line("Welcome to the ATM services!");
  if (!setting.ok()) {
    report_problem(setting, out);
    return;
  }

  constexpr std::string_view password_prompt = "Enter password: ";
  out.prompt(password_prompt);
  // Nothing read, or a number outside the 32-bit range, is a wrong password too.
  const auto password = in.read_whole_hidden(password_prompt);
  if (!password || password.value != setting.expected_password) {
    out.line("[ERROR] Wrong password.");
    return;
  }
  const std::int32_t number = password.value;
  std::int32_t amount = 3000;

  out.line("Please enter your option: ");
  out.line("1: Withdraw money");
  out.line("2: Consult credit");
  out.line("3: View password");
  out.line("4: Exit");
  out.prompt("Your selection: ");
  const auto selection = in.read_whole();
  // A selection that is no number selects no option, as 0 does.
  const std::int32_t choice = selection ? selection.value : 0;

  switch (choice) {
    case 1: {
      out.prompt("Enter amount to withdraw: ");
      const auto request = in.read_whole();
      // An amount above the 32-bit range is above any credit too.
      if (request.status == console::ReadStatus::above_range ||
          (request && request.value > amount)) {
        out.format("[ERROR] Insufficient credit.");
      } else if (!request || request.value < 0) {
        // A negative amount would raise the credit: refused, like one that is no number or
        // one below the 32-bit range.
        out.format("[ERROR] Invalid amount.");
      } else {
        const std::int32_t withdraw = request.value;
        out.format("[OK] Withdraw %i Euros. ", withdraw);
        amount -= withdraw;
      }
      out.format("\nRemaining credit: %i Euros\n", amount);
      break;
    }
    case 2:
      out.format("\nRemaining credit: %i Euros\n", amount);
      break;
    case 3:
      out.format("\nThe password is: %i\n", number);
      break;
    default:
      out.line("\nEnd of transaction.");
      break;
  }

  out.line("\nThanks for using our services. Goodbye.\n");
}

}  // namespace kassiro
