/*
 * Plays one visit with a fixed password on the fuzz bytes and aborts when the output breaks a
 * rule. The output must open with the greeting and the password prompt, then either be exactly the
 * refusal or end with the goodbye, and the first credit shown is read back and checked against its
 * limits.
 */
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/output.hpp"
#include "fuzz_input.hpp"
#include "kassiro/dialogue.hpp"
#include "support/kassiro_texts.hpp"

// The whole dialogue on the fuzz input: whatever is typed, the visit has one of its shapes
// and the credit stays between 0 and 3000.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  kassiro::Setting setting;
  setting.expected_password = 5807;
  const std::string output = run_dialogue(input, [&](console::Input& in, console::Output& out) {
    kassiro::dialogue(in, out, setting);
  });
  namespace texts = test::kassiro_texts;
  const std::string_view text = output;
  const std::string start = texts::greeting + texts::password;
  if (text.substr(0, start.size()) != start) std::abort();
  const bool wrong = text == start + texts::wrong;
  const std::string_view goodbye = texts::goodbye;
  const bool visit =
      text.size() > goodbye.size() && text.substr(text.size() - goodbye.size()) == goodbye;
  // Equal flags mean that both endings matched or neither did.
  if (wrong == visit) std::abort();
  constexpr std::string_view credit = "Remaining credit: ";
  if (const auto at = text.find(credit); at != std::string_view::npos) {
    // `text` views `output`, so the offset fits both; strtol needs the terminated string.
    const long euros = std::strtol(output.c_str() + at + credit.size(), nullptr, 10);
    if (euros < 0 || euros > 3000) std::abort();
  }
  return 0;
}
