#include <gtest/gtest.h>
#include <sched.h>

#include <csignal>
#include <string>

#include "pause_support.hpp"

// Stops and continues at the pause and at kassiro's password entry.
namespace {

using namespace pause_tests;

// Stopped by the suspend key or by a stop signal, the program gives the terminal back as it
// found it; once continued, after the stand-in shell has set its own modes again, it shows
// its prompt on a fresh line and waits for one key, without Enter.
struct Stop {
  const char* name;
  const char* key;  // or else
  int signal;
};

void PrintTo(const Stop& s, std::ostream* os) {
  *os << s.name;
}

class PauseStop : public Pause, public testing::WithParamInterface<Stop> {};

TEST_P(PauseStop, RestoresWhileStoppedAndWaitsAgainAfterContinue) {
  test::Terminal terminal(KURVANA_PATH, with_job_control());
  reach_pause(terminal);
  if (GetParam().key != nullptr) {
    terminal.type(GetParam().key);
  } else {
    terminal.signal(GetParam().signal);
  }
  ASSERT_TRUE(terminal.wait_for("[stopped")) << terminal.screen();
  EXPECT_NE(terminal.screen().find("[stopped]"), std::string::npos) << terminal.screen();
  ASSERT_TRUE(terminal.wait_for(std::string("[stopped]\r\n") + prompt)) << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(300)) << "a stop is no key press";
  expect_one_key_mode(terminal);
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, PauseStop,
    testing::Values(Stop{"SuspendKey", "\x1a", 0}, Stop{"SIGTSTP", nullptr, SIGTSTP},
                    Stop{"SIGTTIN", nullptr, SIGTTIN}, Stop{"SIGTTOU", nullptr, SIGTTOU}),
    [](const testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

// A second stop finds the terminal given back as the first did: the handler is put back after
// each stop.
TEST_F(Pause, EveryStopGivesTheTerminalBack) {
  test::Terminal terminal(KURVANA_PATH, with_job_control());
  reach_pause(terminal);
  for (int stop = 1; stop <= 3; ++stop) {
    SCOPED_TRACE(stop);
    terminal.type("\x1a");
    ASSERT_TRUE(terminal.wait_for(std::string("[stopped]\r\n") + prompt, 10000, stop))
        << terminal.screen();
  }
  EXPECT_EQ(terminal.screen().find("changed]"), std::string::npos) << terminal.screen();
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

// SIGSTOP cannot be caught, so the terminal stays as it is while stopped; after the continue
// the pause sets its modes again over those of the shell and waits for one key.
TEST_F(Pause, StopSignalThenContinueWaitsForOneKey) {
  test::Terminal terminal(KURVANA_PATH, with_job_control());
  reach_pause(terminal);
  terminal.signal(SIGSTOP);
  ASSERT_TRUE(terminal.wait_for("[stopped")) << terminal.screen();
  ASSERT_TRUE(terminal.wait_for(prompt, 10000, 2)) << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(300));
  expect_one_key_mode(terminal);
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

// A continue without a stop, or after a stop in which nobody used the terminal, shows nothing
// new: the prompt is still on the screen.
TEST_F(Pause, StrayContinuesShowThePromptOnce) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  for (int i = 0; i < 3; ++i) terminal.signal(SIGCONT);
  ASSERT_TRUE(terminal.still_running_after(300));
  EXPECT_EQ(test::occurrences(terminal.screen(), prompt), 1) << terminal.screen();
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

// The typing after each prompt is echoed, but for the password: only its line end is.
const std::string visit_after_password = texts::on_terminal(texts::menu);

// The password stays unseen when the program is stopped and continued at its prompt; the
// typing so far is dropped, and the prompt is shown again for a new entry.
class PasswordStop : public testing::TestWithParam<Stop> {};

TEST_P(PasswordStop, ShowsThePromptAgainForANewEntry) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Start start = with_job_control();
  start.report_queue = true;
  test::Terminal terminal(KASSIRO_PATH, start);
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  terminal.type("58");
  terminal.settle();
  if (GetParam().key != nullptr) {
    terminal.type(GetParam().key);
  } else {
    terminal.signal(GetParam().signal);
  }
  ASSERT_TRUE(terminal.wait_for("[stopped][queued 0]\r\n" + texts::password)) << terminal.screen();
  terminal.type("5807\n");
  ASSERT_TRUE(terminal.wait_for("Your selection: ")) << terminal.screen();
  terminal.type("3\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  EXPECT_NE(terminal.screen().find("\r\n" + texts::password + "\r\n" + visit_after_password +
                                   texts::on_terminal("3\n" + texts::shown_password(5807))),
            std::string::npos)
      << terminal.screen();
  EXPECT_EQ(test::occurrences(terminal.screen(), "5807"), 1) << terminal.screen();
  terminal.type(" ");
  EXPECT_EQ(terminal.wait_status(), 0);
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

INSTANTIATE_TEST_SUITE_P(Stops, PasswordStop,
                         testing::Values(Stop{"SuspendKey", "\x1a", 0},
                                         Stop{"SIGTSTP", nullptr, SIGTSTP}),
                         [](const testing::TestParamInfo<Stop>& info) {
                           return std::string(info.param.name);
                         });

// Where digits of the password had reached the program when it was stopped (after Ctrl-D in
// canonical mode; at once in non-canonical and raw modes), the entry starts anew after the
// continue: the password typed then is the whole of it, and nothing read before is kept.
struct DigitsThenStop {
  const char* name;
  const char* modes;  // stty's words for the modes kassiro starts in, or none
  const char* typed;
  unsigned reaching;  // of which this many bytes reach the program
  bool by_signal;     // stopped by SIGTSTP, not by the suspend key
};

void PrintTo(const DigitsThenStop& d, std::ostream* os) {
  *os << d.name;
}

class PasswordDigitsStop : public testing::TestWithParam<DigitsThenStop> {};

TEST_P(PasswordDigitsStop, StartsTheEntryAnew) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Start start = with_job_control();
  start.report_queue = true;
  const std::string line =
      GetParam().modes == nullptr
          ? "exec " + test::program_line(KASSIRO_PATH)
          : std::string("stty ") + GetParam().modes + "; exec " + test::program_line(KASSIRO_PATH);
  test::Terminal terminal(std::vector<std::string>{"/bin/sh", "-c", line}, start);
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  // The stop comes once the program has read what was typed and waits for more.
  const pid_t pid = terminal.foreground_group();
  const unsigned long long before = waiting_of(pid).bytes_read;
  terminal.type(GetParam().typed);
  ASSERT_TRUE(wait_until_waiting(pid, false, before + GetParam().reaching)) << terminal.screen();
  if (GetParam().by_signal) {
    terminal.signal(SIGTSTP);
  } else {
    terminal.type("\x1a");
  }
  ASSERT_TRUE(terminal.wait_for("[queued 0]\r\n" + texts::password)) << terminal.screen();
  type_password_and_leave(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PasswordDigitsStop,
    testing::Values(DigitsThenStop{"CanonicalAfterEndOfFile", nullptr, "58\x04", 2, false},
                    DigitsThenStop{"NonCanonical", "-icanon", "58", 2, false},
                    DigitsThenStop{"Raw", "raw", "58", 2, true},
                    // Read, but not all of it taken: the x waits behind
                    // the 0 for what follows.
                    DigitsThenStop{"NonCanonicalAfterAPrefix", "-icanon", "0x", 2, false}),
    [](const testing::TestParamInfo<DigitsThenStop>& info) {
      return std::string(info.param.name);
    });

// A stop and a continue the moment the prompt is on the screen show the prompt again, every
// time. The test and the program share one CPU, so that a stop sent as soon as the prompt
// shows may fall between the prompt's write and the wait; this machine has not been seen to
// put it there, so a stop inside the wait is what this surely covers.
TEST(PasswordStopAtThePrompt, ShowsThePromptAgainEveryTime) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Start start = with_job_control();
  // This test and the program on the same CPU: the test, woken by the prompt, runs before
  // the program goes on to wait.
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  std::size_t cpu = 0;
  while (!CPU_ISSET(cpu, &before)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    test::Terminal terminal(
        std::vector<std::string>{"/bin/sh", "-c", "exec " + test::program_line(KASSIRO_PATH)},
        start);
    ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
    terminal.signal(SIGTSTP);
    ASSERT_TRUE(terminal.wait_for("[stopped]\r\n" + texts::password)) << terminal.screen();
    type_password_and_leave(terminal);
  }
  ::sched_setaffinity(0, sizeof before, &before);
}

// A stop that comes anywhere between the prompt's write and the entry's wait for the typing
// (the program here stops itself there, three times) shows the prompt again after each
// continue, and the password typed then is read.
class PasswordStopBeforeTheWait : public testing::TestWithParam<const char*> {};

TEST_P(PasswordStopBeforeTheWait, ShowsThePromptAgainEachTime) {
  test::Terminal terminal(entry_stops(GetParam()), with_job_control());
  ASSERT_TRUE(terminal.wait_for("[stopped]\r\n" + texts::password, 10000, 3)) << terminal.screen();
  terminal.type("5807\n");
  ASSERT_TRUE(terminal.wait_for("read 5807")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_EQ(test::occurrences(terminal.screen(), texts::password), 4) << terminal.screen();
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

INSTANTIATE_TEST_SUITE_P(Points, PasswordStopBeforeTheWait,
                         testing::Values("after-write", "before-read"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "AfterThePromptsWrite"
                                                              : "AsTheReadStarts");
                         });

// A stop that comes as the entry's read has returned, before the entry ends, stops the program
// there; the password read stands.
TEST(PasswordStopBeforeTheEnd, StopsAndKeepsThePassword) {
  test::Terminal terminal(entry_stops("after-read"), with_job_control());
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  terminal.type("5807\n");
  ASSERT_TRUE(terminal.wait_for("[stopped]")) << terminal.screen();
  ASSERT_TRUE(terminal.wait_for("read 5807")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

// What is typed while the program is stopped is no part of the password: the entry after the
// continue starts from nothing.
TEST(PasswordStopped, TypingWhileStoppedIsDropped) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Start start = with_job_control();
  start.after_first_stop = test::Start::AfterStop::front_on_sigusr1;
  test::Terminal terminal(KASSIRO_PATH, start);
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  terminal.type("\x1a");
  ASSERT_TRUE(terminal.wait_for("[waiting]")) << terminal.screen();
  // Echoed in the modes of the start: in the terminal's input queue.
  terminal.type("1234\n");
  ASSERT_TRUE(terminal.wait_for("1234\r\n")) << terminal.screen();
  terminal.signal(SIGUSR1);
  ASSERT_TRUE(terminal.wait_for(texts::password, 10000, 2)) << terminal.screen();
  type_password_and_leave(terminal);
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

}  // namespace
