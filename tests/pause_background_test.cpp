#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "pause_support.hpp"

// The pause and kassiro in the background, and on a terminal that is not the controlling one.
namespace {

using namespace pause_tests;

// Continued in the background (as by bg), the pause leaves the terminal to the job in front
// and ends at once, without a key, with the modes as the shell set them.
TEST_F(Pause, ContinuedInTheBackgroundItEndsAtOnce) {
  test::Start start = with_job_control();
  start.after_first_stop = test::Start::AfterStop::background;
  test::Terminal terminal(KURVANA_PATH, start);
  reach_pause(terminal);
  terminal.type("\x1a");
  ASSERT_TRUE(terminal.wait_for("[stopped]")) << terminal.screen();
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

// A program in the background leaves the terminal to the job in front: it does not stop, does
// not change the modes, and drops nothing that was typed for the foreground job.
class PauseInBackground : public Pause, public testing::WithParamInterface<const char*> {};

TEST_P(PauseInBackground, EndsAtOnceAndLeavesTheTerminalAlone) {
  const std::string script = std::string("set -m; ") + GetParam() +
                             "; IFS= read -r first; KASSIRO_CONFIG=/nonexistent " +
                             test::program_line(KASSIRO_PATH) +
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

// In the background, where a read cannot stop it (SIGTTIN and SIGTTOU ignored), kassiro leaves
// the terminal to the job in front: its modes as the line editor has them, and what was typed
// there in the queue. Its read fails, and it ends.
TEST(TerminalVisit, KassiroInTheBackgroundLeavesTheModesAndTheTypingAlone) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Start start = with_job_control();
  start.in_background = true;
  start.ignored = {SIGTTIN, SIGTTOU};
  start.report_queue = true;
  start.typed_before = "one\n";
  test::Terminal terminal(KASSIRO_PATH, start);
  ASSERT_TRUE(terminal.wait_for("[flags")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("[queued 4][flags kept]"), std::string::npos)
      << terminal.screen();
  expect_modes(terminal.modes(), test::line_editor_modes(terminal.modes_at_start()));
}

// Started in the background while a shell's line editor has the terminal, kassiro stops at its
// first read; brought to the front with the modes a shell sets for a job, it takes those as
// the ones to put back, and leaves them so, whatever the line editor had.
TEST(TerminalVisit, KassiroStartedInTheBackgroundPutsBackTheModesOfTheFront) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Start start = with_job_control();
  start.in_background = true;
  test::Terminal terminal(KASSIRO_PATH, start);
  ASSERT_TRUE(terminal.wait_for("[stopped")) << terminal.screen();
  ASSERT_TRUE(terminal.wait_for("]\r\n" + texts::password)) << terminal.screen();
  terminal.type("5807\n");
  ASSERT_TRUE(terminal.wait_for("Your selection: ")) << terminal.screen();
  EXPECT_NE(terminal.modes().c_lflag & ECHO, 0u) << "the menu choice would be unseen";
  EXPECT_NE(terminal.modes().c_lflag & ICANON, 0u) << "Backspace would be a character";
  terminal.type("1\n");
  ASSERT_TRUE(terminal.wait_for("Enter amount to withdraw: ")) << terminal.screen();
  terminal.type("309\x7f\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  EXPECT_NE(terminal.screen().find("[OK] Withdraw 30 Euros."), std::string::npos)
      << terminal.screen();
  terminal.type(" ");
  ASSERT_TRUE(terminal.wait_for("[flags")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

}  // namespace

namespace test {
// Found by gtest beside Start::Controlling, to name the terminal in words.
void PrintTo(Start::Controlling controlling, std::ostream* os);
void PrintTo(Start::Controlling controlling, std::ostream* os) {
  *os << (controlling == Start::Controlling::yes     ? "the controlling terminal"
          : controlling == Start::Controlling::other ? "a terminal beside the controlling one"
                                                     : "a terminal without a controlling one");
}
}  // namespace test

namespace {

using namespace pause_tests;

// On a terminal that is not its controlling one, with a controlling one beside it or with
// none, the program has no job control there: the password is unseen and the pause waits.
class OtherTerminal : public testing::TestWithParam<test::Start::Controlling> {};

TEST_P(OtherTerminal, PasswordUnseenAndThePauseWaits) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Start start;
  start.controlling = GetParam();
  test::Terminal terminal(KASSIRO_PATH, start);
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(100));
  EXPECT_EQ(terminal.modes().c_lflag & ECHO, 0u) << "the password would be seen";
  terminal.type("5807\n");
  ASSERT_TRUE(terminal.wait_for("Your selection: ")) << terminal.screen();
  terminal.type("4\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("5807"), std::string::npos) << terminal.screen();
  ASSERT_TRUE(terminal.still_running_after(300)) << "the pause did not wait";
  terminal.type("k");
  EXPECT_EQ(terminal.wait_status(), 0);
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

INSTANTIATE_TEST_SUITE_P(Terminals, OtherTerminal,
                         testing::Values(test::Start::Controlling::other,
                                         test::Start::Controlling::none),
                         [](const testing::TestParamInfo<test::Start::Controlling>& info) {
                           return std::string(info.param == test::Start::Controlling::other
                                                  ? "BesideTheControllingOne"
                                                  : "WithoutAControllingOne");
                         });

}  // namespace
