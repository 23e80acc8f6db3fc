#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <string>

#include "support/kassiro_texts.hpp"
#include "support/terminal.hpp"

// The closing pause as a person at a terminal meets it, shown through kurvana.
namespace {

constexpr char prompt[] = "Press any key to continue . . . ";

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

  static void expect_exit_zero(test::Terminal& terminal) {
    const int status = terminal.wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << status << terminal.screen();
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  static void expect_ended_by(test::Terminal& terminal, int signal) {
    const int status = terminal.wait_status();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal) << strsignal(WTERMSIG(status));
  }

  void expect_modes_restored(const test::Terminal& terminal) {
    EXPECT_TRUE(test::same_modes(terminal.modes(), before_));
  }

  termios before_{};
};

TEST_F(Pause, WaitsForOneKeyThenEndsWithStatusZero) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  terminal.type("x");
  expect_exit_zero(terminal);
  EXPECT_EQ(terminal.screen(),
            std::string("Enter x value: 0.5\r\ny = 0.250000\r\n") + prompt + "\r\n");
  expect_modes_restored(terminal);
}

std::string signal_name(int signal) {
  std::string name = sigabbrev_np(signal);
  return name;
}

// The interrupt and quit keys end the pause by their signal, with the terminal set back first.
struct SignalKey {
  const char* key;
  int signal;
};

void PrintTo(const SignalKey& k, std::ostream* os) {
  *os << signal_name(k.signal);
}

class PauseSignalKey : public Pause, public testing::WithParamInterface<SignalKey> {};

TEST_P(PauseSignalKey, EndsItByItsSignal) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  terminal.type(GetParam().key);
  expect_ended_by(terminal, GetParam().signal);
  expect_modes_restored(terminal);
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseSignalKey,
                         testing::Values(SignalKey{"\x03", SIGINT}, SignalKey{"\x1c", SIGQUIT}),
                         [](const testing::TestParamInfo<SignalKey>& info) {
                           return signal_name(info.param.signal);
                         });

// Any signal that ends the program, sent from elsewhere during the pause, ends it by that
// signal, with the terminal set back first.
class PauseSignal : public Pause, public testing::WithParamInterface<int> {};

TEST_P(PauseSignal, EndsItByThatSignalWithTheTerminalRestored) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  terminal.signal(GetParam());
  expect_ended_by(terminal, GetParam());
  expect_modes_restored(terminal);
}

INSTANTIATE_TEST_SUITE_P(Signals, PauseSignal,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                         SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT, SIGIO),
                         [](const testing::TestParamInfo<int>& info) {
                           return signal_name(info.param);
                         });

// A signal that was ignored when the program started stays ignored.
TEST_F(Pause, SignalsIgnoredAtTheStartStayIgnored) {
  test::Terminal terminal(KURVANA_PATH, test::Start{.ignored = {SIGTERM, SIGHUP}});
  reach_pause(terminal);
  terminal.signal(SIGTERM);
  terminal.signal(SIGHUP);
  ASSERT_TRUE(terminal.still_running_after(300)) << "an ignored signal ended the pause";
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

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
  test::Terminal terminal(KURVANA_PATH, test::Start{.job_control = true, .ignored = {}});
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

// SIGSTOP cannot be caught, so the terminal stays as it is while stopped; after the continue
// the pause sets its modes again over those of the shell and waits for one key.
TEST_F(Pause, StopSignalThenContinueWaitsForOneKey) {
  test::Terminal terminal(KURVANA_PATH, test::Start{.job_control = true, .ignored = {}});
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

// Left non-blocking by another program, the terminal is waited on all the same: no spinning,
// and its flags are as they were afterwards.
TEST_F(Pause, WaitsOnANonBlockingTerminal) {
  test::Terminal terminal(KURVANA_PATH,
                          test::Start{.job_control = true, .ignored = {}, .nonblocking = true});
  reach_pause(terminal);
  ASSERT_TRUE(terminal.still_running_after(700)) << terminal.screen();
  terminal.type("k");
  expect_exit_zero(terminal);
  EXPECT_NE(terminal.screen().find("[flags kept]"), std::string::npos) << terminal.screen();
  EXPECT_LT(terminal.cpu_milliseconds(), 300) << "the pause spun instead of waiting";
  expect_modes_restored(terminal);
}

// A program in the background leaves the terminal to the job in front: it does not stop, does
// not change the modes, and drops nothing that was typed for the foreground job.
class PauseInBackground : public Pause, public testing::WithParamInterface<const char*> {};

TEST_P(PauseInBackground, EndsAtOnceAndLeavesTheTerminalAlone) {
  const std::string script = std::string("set -m; ") + GetParam() +
                             "; IFS= read -r first; KASSIRO_CONFIG=/nonexistent " KASSIRO_PATH
                             " & wait $!; status=$?; IFS= read -r line; "
                             "echo \"after:$first:$line:$status.\"";
  test::Terminal terminal(std::vector<std::string>{"/bin/sh", "-c", script});
  before_ = terminal.modes_at_start();
  terminal.type("one\ntwo\n");
  ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("after:one:two:0."), std::string::npos) << terminal.screen();
  EXPECT_EQ(terminal.screen().find(prompt), std::string::npos) << terminal.screen();
  expect_modes_restored(terminal);
}

INSTANTIATE_TEST_SUITE_P(Dispositions, PauseInBackground,
                         testing::Values("true", "trap '' TTOU TTIN"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Default" : "TtouTtinIgnored");
                         });

// Type-ahead is dropped, and a key that sends several bytes counts once. Lines typed after the
// answer stay in the terminal until the pause, which must drop them.
TEST_F(Pause, TypeAheadIsDroppedAndAnArrowCountsOnce) {
  test::Terminal terminal(KURVANA_PATH);
  before_ = terminal.modes_at_start();
  ASSERT_TRUE(terminal.wait_for("Enter x value: "));
  terminal.type("0.5\nmore typed ahead\nand more\n");
  ASSERT_TRUE(terminal.wait_for(prompt));
  ASSERT_TRUE(terminal.still_running_after(300)) << "type-ahead must not end the pause";
  terminal.type("\x1b[A");
  expect_exit_zero(terminal);
  EXPECT_EQ(terminal.screen().substr(terminal.screen().size() - 2), "\r\n");
  expect_modes_restored(terminal);
}

// What the next program at the terminal reads after the pause: nothing of the arrow key.
TEST_F(Pause, AnArrowLeavesNothingForTheNextProgram) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c", std::string(KURVANA_PATH) + "; IFS= read -r line; echo \"after:$line.\""});
  reach_pause(terminal);
  terminal.type("\x1b[A");
  ASSERT_TRUE(terminal.wait_for(std::string(prompt) + "\r\n")) << terminal.screen();
  terminal.type("ok\n");
  ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("after:ok."), std::string::npos) << terminal.screen();
}

}  // namespace

namespace {

namespace texts = test::kassiro_texts;

// The typing after each prompt is echoed, but for the password: only its line end is.
const std::string visit_after_password = texts::on_terminal(texts::menu);

// A whole visit to the cash machine at a terminal: each prompt is on the screen before the
// program waits, the typing is echoed by the terminal but for the password, and the pause
// comes last.
TEST(TerminalVisit, KassiroWithdrawalFromStartToPause) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Terminal terminal(KASSIRO_PATH);
  const termios before = terminal.modes_at_start();
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  terminal.type("5807\n");
  ASSERT_TRUE(terminal.wait_for("Your selection: ")) << terminal.screen();
  terminal.type("1\n");
  ASSERT_TRUE(terminal.wait_for("Enter amount to withdraw: ")) << terminal.screen();
  terminal.type("3000\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  EXPECT_TRUE(terminal.still_running_after(200));
  terminal.type(" ");
  const int status = terminal.wait_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(terminal.screen(),
            texts::on_terminal(texts::greeting + texts::password + "\n" + texts::menu + "1\n" +
                               texts::amount + "3000\n" + "[OK] Withdraw 3000 Euros. \n" +
                               texts::credit(0) + texts::goodbye) +
                std::string(prompt) + "\r\n");
  EXPECT_TRUE(test::same_modes(terminal.modes(), before));
}

// The password stays unseen when the program is stopped and continued at its prompt, and the
// terminal is set back when a signal ends the program there.
TEST(TerminalVisit, KassiroPasswordUnseenAfterAStop) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Terminal terminal(KASSIRO_PATH, test::Start{.job_control = true, .ignored = {}});
  const termios before = terminal.modes_at_start();
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  terminal.signal(SIGTSTP);
  ASSERT_TRUE(terminal.wait_for("[stopped")) << terminal.screen();
  EXPECT_NE(terminal.screen().find("[stopped]"), std::string::npos) << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(200));
  terminal.type("5807\n");
  ASSERT_TRUE(terminal.wait_for("Your selection: ")) << terminal.screen();
  terminal.type("3\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  EXPECT_NE(terminal.screen().find("[stopped]\r\n" + visit_after_password +
                                   texts::on_terminal("3\n" + texts::shown_password(5807))),
            std::string::npos)
      << terminal.screen();
  EXPECT_EQ(test::occurrences(terminal.screen(), "5807"), 1) << terminal.screen();
  terminal.type(" ");
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_TRUE(test::same_modes(terminal.modes(), before));
}

TEST(TerminalVisit, KassiroSignalAtThePasswordRestoresTheTerminal) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Terminal terminal(KASSIRO_PATH);
  const termios before = terminal.modes_at_start();
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(100));
  EXPECT_EQ(terminal.modes().c_lflag & ECHO, 0u) << "the password would be seen";
  terminal.signal(SIGTERM);
  const int status = terminal.wait_status();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(test::same_modes(terminal.modes(), before));
}

// tallyo writes no prompt: it waits for numbers at once, and its total stands on the line of
// the pause's prompt.
TEST(TerminalVisit, TallyoTotalThenPauseOnTheSameLine) {
  test::Terminal terminal(TALLYO_PATH);
  EXPECT_TRUE(terminal.still_running_after(200));
  terminal.type("3 4\n0\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  terminal.type("q");
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_EQ(terminal.screen(), "3 4\r\n0\r\nSum: 7" + std::string(prompt) + "\r\n");
}

// End of input (Ctrl-D) at a terminal ends the reads; only the pause waits then.
TEST(TerminalVisit, EndOfInputAtTheTerminal) {
  test::Terminal terminal(KURVANA_PATH);
  ASSERT_TRUE(terminal.wait_for("Enter x value: "));
  terminal.type("\x04");
  ASSERT_TRUE(terminal.wait_for(std::string("[ERROR] No input.\r\n") + prompt))
      << terminal.screen();
  terminal.type("q");
  EXPECT_EQ(terminal.wait_status(), 0);
}

}  // namespace
