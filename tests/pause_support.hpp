#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

#include "support/kassiro_texts.hpp"
#include "support/terminal.hpp"

// What the tests of the closing pause and of kassiro's password entry, as a person at a
// terminal meets them, share: the pause's prompt, the ways of starting a program, the checks
// of how it ended and of the terminal's modes, and the fixture that brings kurvana to its pause.
namespace pause_tests {

inline constexpr char prompt[] = "Press any key to continue . . . ";

namespace texts = test::kassiro_texts;

std::string signal_name(int signal);

// The ways a program is started for these tests, each a change to the plain start.
test::Start with_job_control();
test::Start with_ignored(std::vector<int> signals);

void expect_exit_zero(test::Terminal& terminal);
void expect_ended_by(test::Terminal& terminal, int signal, int milliseconds = 10000);
void expect_modes(const termios& now, const termios& expected);

class Pause : public testing::Test {
 protected:
  // Starts kurvana, answers its question and waits until the pause has the terminal.
  void reach_pause(test::Terminal& terminal) {
    before_ = terminal.modes_at_start();
    ASSERT_TRUE(terminal.wait_for("Enter x value: ")) << terminal.screen();
    terminal.type("0.5\n");
    ASSERT_TRUE(terminal.wait_for(std::string("y = 0.250000\r\n") + prompt)) << terminal.screen();
    ASSERT_TRUE(terminal.still_running_after(300)) << "the pause did not wait";
    expect_one_key_mode(terminal);
  }

  static void expect_one_key_mode(const test::Terminal& terminal) {
    EXPECT_EQ(terminal.modes().c_lflag & (ECHO | ICANON), 0u) << "a key must end it, unseen";
  }

  void expect_modes_restored(const test::Terminal& terminal) {
    expect_modes(terminal.modes(), before_);
  }

  termios before_{};
};

// Where the process that runs the program waits: in ppoll, with a time limit or without, and
// how many bytes it has read so far (/proc).
struct Waiting {
  bool in_ppoll = false;
  bool timed = false;
  unsigned long long bytes_read = 0;
};

Waiting waiting_of(pid_t pid);

// Waits until the process waits in ppoll as `wanted` says, having read `bytes` bytes.
bool wait_until_waiting(pid_t pid, bool timed, unsigned long long bytes, int milliseconds = 10000);

// The password (or its last keys), the menu's Exit and a key at the pause: the visit ends with
// status 0, which it does only where the password typed is the whole of what was read.
void type_password_and_leave_after(test::Terminal& terminal, const std::string& typed);
void type_password_and_leave(test::Terminal& terminal);

// The pause that allows a minute for the rest of a key (tests/probes/slow_key_pause.cpp), and
// then a shell's read of a line, which says what it read as "after:LINE.".
std::vector<std::string> slow_key_pause_then_read();
// The process ID that the slow pause shows, once its prompt is on the screen; -1 if none.
pid_t slow_key_pause_pid(test::Terminal& terminal);

// The password entry that stops or ends itself at `point` (tests/probes/entry_stops.cpp).
std::vector<std::string> entry_stops(const char* point);

}  // namespace pause_tests
