#pragma once

#include <string>

#include "transcript_table.hpp"

// kassiro's dialogue texts, as the tests expect them, from the table of transcripts.
namespace test::kassiro_texts {

inline const std::string greeting = table::text("greeting");
inline const std::string password = table::text("password");
inline const std::string wrong = table::text("wrong");
inline const std::string menu = table::text("menu");
inline const std::string amount = table::text("amount");
inline const std::string goodbye = table::text("goodbye");
inline const std::string ended = table::text("ended");

inline std::string credit(int euros) {
  return table::text("credit", std::to_string(euros));
}
inline std::string shown_password(int value) {
  return table::text("shown_password", std::to_string(value));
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
