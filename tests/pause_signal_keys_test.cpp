#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>

#include "pause_support.hpp"

// The interrupt, quit and suspend keys at the pause: what they signal and how they show.
namespace {

using namespace pause_tests;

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

// A signal key does what the terminal would have done with it: where its signal was blocked
// from the start, nothing, and the pause goes on.
TEST_P(PauseSignalKey, DoesNothingWhereItsSignalIsBlocked) {
  test::Start start;
  start.blocked = {GetParam().signal};
  test::Terminal terminal(KURVANA_PATH, start);
  reach_pause(terminal);
  terminal.type(GetParam().key);
  ASSERT_TRUE(terminal.still_running_after(300)) << terminal.screen();
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

// After Ctrl-S a signal key restarts the output, as the terminal itself does with IXON, and
// shows as ^C or ^\ (ECHOCTL): the echo comes through without a Ctrl-Q.
TEST_P(PauseSignalKey, RestartsOutputStoppedByCtrlSAndShowsTheKey) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  terminal.type("\x13");
  ASSERT_TRUE(terminal.still_running_after(100));
  terminal.type(GetParam().key);
  const std::string shown = std::string("^") + static_cast<char>(GetParam().key[0] | 0x40);
  EXPECT_TRUE(terminal.wait_for(std::string(prompt) + shown)) << terminal.screen();
  expect_ended_by(terminal, GetParam().signal);
  expect_modes_restored(terminal);
}

// A signal key signals the program's whole process group, as the terminal does: the other
// member of the group ends by the same signal.
TEST_P(PauseSignalKey, SignalsTheWholeProcessGroup) {
  test::Start start;
  start.group_witness = true;
  test::Terminal terminal(KURVANA_PATH, start);
  reach_pause(terminal);
  terminal.type(GetParam().key);
  expect_ended_by(terminal, GetParam().signal);
  EXPECT_EQ(terminal.witness_signal(), GetParam().signal) << "the program signalled itself alone";
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseSignalKey,
                         testing::Values(SignalKey{"\x03", SIGINT}, SignalKey{"\x1c", SIGQUIT}),
                         [](const testing::TestParamInfo<SignalKey>& info) {
                           return signal_name(info.param.signal);
                         });

// A signal key shows as the terminal would show it: ^C with ECHOCTL, the key itself without,
// nothing without ECHO.
TEST_F(Pause, SignalKeyShowsAsTheTerminalWould) {
  const std::pair<const char*, const char*> echoes[] = {
      {"echoctl", "^C"}, {"-echoctl", "\x03"}, {"-echo", ""}};
  for (const auto& [modes, shown] : echoes) {
    SCOPED_TRACE(modes);
    test::Terminal terminal(std::vector<std::string>{
        "/bin/sh", "-c",
        std::string("stty ") + modes + "; exec " + test::program_line(KURVANA_PATH)});
    ASSERT_TRUE(terminal.wait_for("Enter x value: ")) << terminal.screen();
    terminal.type("0.5\n");
    ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
    terminal.type("\x03");
    expect_ended_by(terminal, SIGINT);
    const std::string end = std::string(prompt) + shown;
    ASSERT_GE(terminal.screen().size(), end.size());
    EXPECT_EQ(terminal.screen().substr(terminal.screen().size() - end.size()), end);
  }
}

// The suspend key after Ctrl-S restarts the output too, and shows as ^Z: the shell's note of
// the stop comes through, and the pause waits again after the continue.
TEST_F(Pause, SuspendKeyRestartsOutputStoppedByCtrlS) {
  test::Terminal terminal(KURVANA_PATH, with_job_control());
  reach_pause(terminal);
  terminal.type("\x13");
  terminal.type("\x1a");
  ASSERT_TRUE(terminal.wait_for(std::string(prompt) + "^Z[stopped]\r\n" + prompt))
      << terminal.screen();
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

// What is typed behind a signal key is dropped with it, as the terminal drops it, even where
// the signal then does nothing (blocked from the start): the pause goes on waiting.
TEST_F(Pause, TypingBehindASignalKeyIsDropped) {
  test::Start start;
  start.blocked = {SIGINT};
  test::Terminal terminal(KURVANA_PATH, start);
  reach_pause(terminal);
  terminal.type("\x03hello");
  ASSERT_TRUE(terminal.still_running_after(300)) << terminal.screen();
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

}  // namespace
