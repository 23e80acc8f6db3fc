#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "support/terminal.hpp"

// The closing pause as a person at a terminal meets it, shown through kurvana.
namespace {

constexpr char prompt[] = "Press any key to continue . . . ";

class Pause : public testing::Test {
 protected:
  // Starts kurvana, answers its question and waits until the pause has the terminal.
  void reach_pause(test::Terminal& terminal) {
    before_ = terminal.modes();
    ASSERT_TRUE(terminal.wait_for("Enter x value: ")) << terminal.screen();
    terminal.type("0.5\n");
    ASSERT_TRUE(terminal.wait_for(std::string("y = 0.250000\r\n") + prompt)) << terminal.screen();
    ASSERT_TRUE(terminal.still_running_after(300)) << "the pause did not wait";
    const termios during = terminal.modes();
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u) << "a key must end it, unseen";
  }

  static void expect_exit_zero(test::Terminal& terminal) {
    const int status = terminal.wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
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

// The interrupt and quit keys end the pause by their signal, with the terminal set back first.
struct SignalKey {
  const char* key;
  int signal;
};

void PrintTo(const SignalKey& k, std::ostream* os) {
  *os << "signal " << k.signal;
}

class PauseSignalKey : public Pause, public testing::WithParamInterface<SignalKey> {};

TEST_P(PauseSignalKey, EndsItByItsSignal) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  terminal.type(GetParam().key);
  const int status = terminal.wait_status();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);
  expect_modes_restored(terminal);
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseSignalKey,
                         testing::Values(SignalKey{"\x03", SIGINT}, SignalKey{"\x1c", SIGQUIT}),
                         [](const testing::TestParamInfo<SignalKey>& info) {
                           return std::string(info.param.signal == SIGINT ? "Interrupt" : "Quit");
                         });

// Suspended with the suspend key, the program gives the terminal back as it found it; once
// continued it waits for a key again.
TEST_F(Pause, SuspendKeyStopsItAndItWaitsAgainAfterContinue) {
  test::Terminal terminal(KURVANA_PATH, /*job_control=*/true);
  reach_pause(terminal);
  terminal.type("\x1a");
  ASSERT_TRUE(terminal.wait_for("[stopped")) << terminal.screen();
  EXPECT_NE(terminal.screen().find("[stopped]"), std::string::npos) << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(300)) << "a stop is no key press";
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

// Type-ahead is dropped, and a key that sends several bytes counts once.
TEST_F(Pause, TypeAheadIsDroppedAndAnArrowCountsOnce) {
  test::Terminal terminal(KURVANA_PATH);
  before_ = terminal.modes();
  ASSERT_TRUE(terminal.wait_for("Enter x value: "));
  terminal.type("0.5 and more typed ahead\n");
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

// A whole visit to the cash machine at a terminal: each prompt is on the screen before the
// program waits, the typing is echoed by the terminal, and the pause comes last.
TEST(TerminalVisit, KassiroWithdrawalFromStartToPause) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Terminal terminal(KASSIRO_PATH);
  const termios before = terminal.modes();
  ASSERT_TRUE(terminal.wait_for("Enter password: ")) << terminal.screen();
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
            "Welcome to the ATM services!\r\n"
            "Enter password: 5807\r\n"
            "Please enter your option: \r\n"
            "1: Withdraw money\r\n"
            "2: Consult credit\r\n"
            "3: View password\r\n"
            "4: Exit\r\n"
            "Your selection: 1\r\n"
            "Enter amount to withdraw: 3000\r\n"
            "[OK] Withdraw 3000 Euros. \r\n"
            "Remaining credit: 0 Euros\r\n"
            "\r\n"
            "Thanks for using our services. Goodbye.\r\n"
            "\r\n" +
                std::string(prompt) + "\r\n");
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
