#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "pause_support.hpp"

// The pause and the password entry where a signal meets a held output, a stop meets its
// continue, a continue blocked from the start, a shell that has the terminal, another
// terminal's keys, a key's bytes apart, and a terminal that is not set for UTF-8.
namespace {

using namespace pause_tests;

// The state letter of /proc/PID/stat ('T' stopped, 'Z' ended, '?' gone).
char state_of(pid_t pid) {
  const std::string text = test::proc_text(pid, "stat");
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool wait_until_state(pid_t pid, const std::string& states, int milliseconds = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (states.find(state_of(pid)) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// How often the process has gone to sleep (/proc/PID/status); -1 once it is gone.
long voluntary_switches(pid_t pid) {
  std::istringstream status(test::proc_text(pid, "status"));
  std::string name;
  while (status >> name) {
    long value = 0;
    if (name == "voluntary_ctxt_switches:" && status >> value) return value;
  }
  return -1;
}

// Where it waits, and how: the program, the text it shows as it waits, and what ends that.
struct Visit {
  const char* name;
  const char* path;
  bool pause;  // kurvana at its pause; else kassiro at its password
};

void PrintTo(const Visit& visit, std::ostream* out) {
  *out << visit.name;
}

const Visit visits[] = {{"Pause", KURVANA_PATH, true}, {"Password", KASSIRO_PATH, false}};

std::string visit_name(const testing::TestParamInfo<Visit>& info) {
  return info.param.name;
}

// Brings the program to where it waits: kurvana's pause, or kassiro's password entry.
void reach(test::Terminal& terminal, const Visit& visit) {
  if (visit.pause) {
    ASSERT_TRUE(terminal.wait_for("Enter x value: ")) << terminal.screen();
    terminal.type("0.5\n");
    ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  } else {
    ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  }
  ASSERT_TRUE(terminal.still_running_after(200)) << terminal.screen();
}

// Ends the visit from where it waits.
void leave(test::Terminal& terminal, const Visit& visit) {
  if (visit.pause) {
    terminal.type("k");
    EXPECT_EQ(terminal.wait_status(), 0) << terminal.screen();
  } else {
    type_password_and_leave(terminal);
  }
}

std::string waiting_text(const Visit& visit) {
  return visit.pause ? prompt : texts::password;
}

class HeldOutput : public testing::TestWithParam<Visit> {
 protected:
  void SetUp() override { ::unsetenv("KASSIRO_CONFIG"); }
};

// With a continue blocked from the start, a stop and a continue still say that someone else
// has had the terminal: its modes are taken again and the prompt shown again, and the
// password stays unseen.
TEST_P(HeldOutput, AContinueBlockedFromTheStartStillTakesTheTerminalBack) {
  test::Start start = with_job_control();
  start.blocked = {SIGCONT};
  test::Terminal terminal(GetParam().path, start);
  reach(terminal, GetParam());
  terminal.signal(SIGSTOP);
  ASSERT_TRUE(terminal.wait_for(std::string("]\r\n") + waiting_text(GetParam())))
      << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(200));
  EXPECT_EQ(terminal.modes().c_lflag & ECHO, 0u) << "what is typed would be seen";
  leave(terminal, GetParam());
  EXPECT_EQ(terminal.screen().find("5807"), std::string::npos) << terminal.screen();
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

// SIGTERM ends it while Ctrl-S holds its output on a terminal whose open file another program
// left non-blocking, with the terminal put back: kassiro's prompt, written once the password's
// modes are set, and the pause's line end after its key.
TEST_P(HeldOutput, TermEndsItOnANonBlockingTerminal) {
  test::Start start;
  start.nonblocking = true;
  start.held = !GetParam().pause;
  test::Terminal terminal(GetParam().path, start);
  pid_t pid = -1;
  if (GetParam().pause) {
    reach(terminal, GetParam());
    terminal.type("\x13");
    terminal.settle();
    terminal.type("k");
    ASSERT_TRUE(terminal.still_running_after(300)) << "the line end went out while held";
  } else {
    pid = terminal.held_program();
    terminal.type("\x13");
    terminal.settle();
    terminal.release_program();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!waiting_of(pid).in_ppoll && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(waiting_of(pid).in_ppoll) << "no wait for room to write";
  }
  terminal.signal(SIGTERM);
  expect_ended_by(terminal, SIGTERM, 5000);
  terminal.type("\x11");
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

// A TERM that came while it was stopped ends it as it is continued, although Ctrl-S holds
// the output that the continue would show.
TEST_P(HeldOutput, TermWhileStoppedEndsItAsItIsContinued) {
  test::Start start = with_job_control();
  start.after_first_stop = test::Start::AfterStop::front_on_sigusr1;
  test::Terminal terminal(GetParam().path, start);
  reach(terminal, GetParam());
  const pid_t program = terminal.foreground_group();
  terminal.signal(SIGTSTP);
  ASSERT_TRUE(terminal.wait_for("[waiting]")) << terminal.screen();
  terminal.type("\x13");
  terminal.settle();
  ::kill(program, SIGTERM);
  terminal.signal(SIGUSR1);
  EXPECT_TRUE(wait_until_state(program, "Z?", 5000)) << "still running with its output held";
  terminal.type("\x11");
  expect_ended_by(terminal, SIGTERM);
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

// kill -STOP, the shell sets its line editor's modes, then kill -TERM and kill -CONT from
// there: the program ends in the background and leaves the shell's modes as they are.
TEST_P(HeldOutput, EndedInTheBackgroundItLeavesTheShellsModes) {
  for (const int ending : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(ending));
    test::Start start = with_job_control();
    start.after_first_stop = test::Start::AfterStop::editing_until_sigusr1;
    test::Terminal terminal(GetParam().path, start);
    reach(terminal, GetParam());
    const pid_t program = terminal.foreground_group();
    terminal.signal(SIGSTOP);
    ASSERT_TRUE(terminal.wait_for("[editing]")) << terminal.screen();
    terminal.type("ls");
    terminal.settle();
    ::kill(program, ending);
    ::kill(program, SIGCONT);
    ASSERT_TRUE(wait_until_state(program, "Z?")) << terminal.screen();
    expect_modes(terminal.modes(), test::line_editor_modes(terminal.modes_at_start()));
    EXPECT_EQ(terminal.queued(), 2) << "the line the shell is given was dropped";
    terminal.signal(SIGUSR1);
    expect_ended_by(terminal, ending);
  }
}

// A stop that the system drops (the program leads an orphaned group) costs nothing that was
// typed: the entry goes on with it, with no new prompt.
TEST(PasswordDroppedStop, KeepsTheDigitsTyped) {
  ::unsetenv("KASSIRO_CONFIG");
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(sigabbrev_np(stop));
    test::Terminal terminal(KASSIRO_PATH);
    ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
    terminal.type("58");
    terminal.settle();
    ASSERT_TRUE(terminal.still_running_after(100));
    terminal.signal(stop);
    ASSERT_TRUE(terminal.still_running_after(200));
    type_password_and_leave_after(terminal, "07\n");
    EXPECT_EQ(test::occurrences(terminal.screen(), texts::password), 1) << terminal.screen();
    EXPECT_EQ(terminal.screen().find("Wrong password"), std::string::npos) << terminal.screen();
  }
}

INSTANTIATE_TEST_SUITE_P(Visits, HeldOutput, testing::ValuesIn(visits), visit_name);

// Once the entry is over, the stops it held act as before: Ctrl-Z at kassiro's menu stops it.
TEST(PasswordEntryOver, TheSuspendKeyStopsTheMenu) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Terminal terminal(KASSIRO_PATH, with_job_control());
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  terminal.type("5807\n");
  ASSERT_TRUE(terminal.wait_for("Your selection: ")) << terminal.screen();
  terminal.type("\x1a");
  ASSERT_TRUE(terminal.wait_for("[stopped]")) << "the menu did not stop";
  terminal.type("4\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  terminal.type(" ");
  EXPECT_EQ(terminal.wait_status(), 0) << terminal.screen();
}

// On a terminal that is not the controlling one, the signal keys at the pause signal nobody,
// as that terminal itself would not: the pause waits on for a key.
class OtherTerminalKey
    : public testing::TestWithParam<std::pair<test::Start::Controlling, const char*>> {};

TEST_P(OtherTerminalKey, SignalsNobodyAndThePauseWaitsOn) {
  test::Start start;
  start.controlling = GetParam().first;
  start.group_witness = true;
  test::Terminal terminal(KURVANA_PATH, start);
  ASSERT_TRUE(terminal.wait_for("Enter x value: ")) << terminal.screen();
  terminal.type("0.5\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  terminal.type(GetParam().second);
  ASSERT_TRUE(terminal.still_running_after(300)) << "a key of another terminal ended it";
  EXPECT_EQ(terminal.witness_signal(0), 0) << "the group was signalled";
  terminal.type("k");
  EXPECT_EQ(terminal.wait_status(), 0) << terminal.screen();
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

INSTANTIATE_TEST_SUITE_P(Keys, OtherTerminalKey,
                         testing::Values(std::pair{test::Start::Controlling::other, "\x03"},
                                         std::pair{test::Start::Controlling::other, "\x1c"},
                                         std::pair{test::Start::Controlling::other, "\x1a"},
                                         std::pair{test::Start::Controlling::none, "\x03"},
                                         std::pair{test::Start::Controlling::none, "\x1c"},
                                         std::pair{test::Start::Controlling::none, "\x1a"}),
                         [](const auto& info) {
                           const char* key = info.param.second[0] == '\x03'   ? "INTR"
                                             : info.param.second[0] == '\x1c' ? "QUIT"
                                                                              : "SUSP";
                           return std::string(info.param.first == test::Start::Controlling::other
                                                  ? "Other"
                                                  : "None") +
                                  key;
                         });

// A signal between the bytes of a key leaves the wait for the rest as it was: the key is
// taken whole, and nothing of it is left for the next program.
TEST(PauseKeyInterrupted, ASignalBetweenItsBytesSplitsNoKey) {
  for (const int signal : {SIGCONT, SIGWINCH}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    test::Terminal terminal(slow_key_pause_then_read());
    const pid_t pid = slow_key_pause_pid(terminal);
    ASSERT_NE(pid, -1) << terminal.screen();
    ASSERT_TRUE(wait_until_waiting(pid, false, waiting_of(pid).bytes_read)) << "no wait for a key";
    const unsigned long long before = waiting_of(pid).bytes_read;
    terminal.type("\x1b");
    ASSERT_TRUE(wait_until_waiting(pid, true, before + 1)) << "no wait for the rest of the key";
    // The wait for the rest is a new one once the signal has been taken: it has slept again.
    const long sleeps = voluntary_switches(pid);
    ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // (A resize is not caught: it wakes nothing.)
    while (signal != SIGWINCH && voluntary_switches(pid) == sleeps &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(wait_until_waiting(pid, true, before + 1)) << "the wait for the rest ended";
    terminal.type("[A");
    terminal.type("hello\n");
    ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
    EXPECT_EQ(terminal.wait_status(), 0);
    EXPECT_NE(terminal.screen().find("after:hello."), std::string::npos) << terminal.screen();
  }
}

// Where the terminal is not set for UTF-8 (-iutf8), a byte from 0x80 up is a key of its own,
// and what is typed behind it in the same moment is the next program's.
TEST(PauseLatin1, AByteIsAKeyAndWhatFollowsIsLeft) {
  test::Start start;
  start.utf8 = false;
  test::Terminal terminal(
      std::vector<std::string>{
          "/bin/sh", "-c",
          test::program_line(KURVANA_PATH) + "; IFS= read -r line; echo \"after:$line.\""},
      start);
  ASSERT_TRUE(terminal.wait_for("Enter x value: ")) << terminal.screen();
  terminal.type("0.5\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(200));
  terminal.type("\xe9ls\n");
  ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("after:ls."), std::string::npos) << terminal.screen();
}

}  // namespace
