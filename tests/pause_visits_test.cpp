#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <utility>

#include "pause_support.hpp"

// Whole visits to the programs at a terminal, from the start to the pause.
namespace {

using namespace pause_tests;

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
  expect_modes(terminal.modes(), before);
}

// A password typed before its prompt appears is dropped, not taken; what the terminal echoed
// before the program changed its modes cannot be helped.
TEST(TerminalVisit, KassiroDropsAPasswordTypedBeforeItsPrompt) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Start start;
  start.typed_before = "5807\n";
  test::Terminal terminal(KASSIRO_PATH, start);
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(300)) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("selection"), std::string::npos) << terminal.screen();
  terminal.type("1234\n");
  ASSERT_TRUE(terminal.wait_for(texts::on_terminal(texts::wrong))) << terminal.screen();
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  terminal.type(" ");
  EXPECT_EQ(terminal.wait_status(), 0);
}

// tallyo writes no prompt: it waits for numbers at once, and its total stands on the line of
// the pause's prompt. A line shorter than a block, and one longer, each give their total at
// once, without waiting for more.
TEST(TerminalVisit, TallyoTotalThenPauseOnTheSameLine) {
  test::Terminal terminal(TALLYO_PATH);
  EXPECT_TRUE(terminal.still_running_after(200));
  terminal.type("3 4\n0\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  terminal.type("q");
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_EQ(terminal.screen(), "3 4\r\n0\r\nSum: 7" + std::string(prompt) + "\r\n");
}

TEST(TerminalVisit, TallyoTotalsALineAtOnce) {
  struct Line {
    std::string typed;
    std::string total;
  };
  for (const Line& line :
       {Line{"5 0\n", "Sum: 5"}, Line{"9" + std::string(100, ' ') + "1 0\n", "Sum: 10"}}) {
    SCOPED_TRACE(line.typed.size());
    test::Terminal terminal(TALLYO_PATH);
    terminal.type(line.typed);
    ASSERT_TRUE(terminal.wait_for(line.total + prompt)) << terminal.screen();
    terminal.type("q");
    EXPECT_EQ(terminal.wait_status(), 0);
  }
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
