#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "pause_support.hpp"

// Signals that end the program at the pause and at kassiro's password entry, faults, and the
// signals that are to change nothing.
namespace {

using namespace pause_tests;

// The last real-time signal that a test can send: qemu-user keeps the last two for itself,
// so that a test under it cannot send SIGRTMAX or the one before (kill fails with EINVAL).
int last_realtime_signal() {
#ifdef PROGRAM_EMULATOR
  return SIGRTMAX - 2;
#else
  return SIGRTMAX;
#endif
}

// Every signal that ends the program, sent from elsewhere, ends it by that signal, with the
// terminal set back first: at the pause, and at kassiro's password, where nothing of what was
// typed is left for the next reader.
class PauseSignal : public Pause, public testing::WithParamInterface<int> {};

TEST_P(PauseSignal, EndsItByThatSignalWithTheTerminalRestored) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  terminal.signal(GetParam());
  expect_ended_by(terminal, GetParam());
  expect_modes_restored(terminal);
}

TEST_P(PauseSignal, EndsThePasswordEntryWithTheTypingDropped) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Start start = with_job_control();
  start.report_queue = true;
  test::Terminal terminal(KASSIRO_PATH, start);
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  terminal.type("58");
  terminal.settle();
  terminal.signal(GetParam());
  ASSERT_TRUE(terminal.wait_for("[flags")) << terminal.screen();
  expect_ended_by(terminal, GetParam());
  EXPECT_NE(terminal.screen().find("[queued 0]"), std::string::npos) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("58"), std::string::npos) << terminal.screen();
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

// Those that come from the terminal, the system or another process, and those that a fault of
// the program's raises, sent with kill. Under qemu-user a fault's signal from kill (SIGBUS,
// SIGSEGV, SIGFPE, SIGILL) sometimes ends the program at its password entry by SIGSEGV
// instead ("qemu: uncaught target signal 11"; seen with qemu-aarch64 on a loaded machine, in
// 4 of 12 such tests within 40 rounds): those rows would test the emulator, and run in the
// native builds alone.
const std::vector<int> ending_signals = {SIGHUP,    SIGINT,
                                         SIGQUIT,   SIGTERM,
                                         SIGALRM,   SIGUSR1,
                                         SIGUSR2,   SIGXCPU,
                                         SIGVTALRM, SIGPROF,
                                         SIGABRT,   SIGIO,
                                         SIGSYS,
#ifndef PROGRAM_EMULATOR
                                         SIGBUS,    SIGSEGV,
                                         SIGFPE,    SIGILL,
#endif
                                         SIGTRAP,
#ifdef SIGSTKFLT
                                         SIGSTKFLT,
#endif
                                         SIGRTMIN,  last_realtime_signal()};

INSTANTIATE_TEST_SUITE_P(Signals, PauseSignal, testing::ValuesIn(ending_signals),
                         [](const testing::TestParamInfo<int>& info) {
                           return signal_name(info.param);
                         });

// A signal that was ignored when the program started stays ignored.
TEST_F(Pause, SignalsIgnoredAtTheStartStayIgnored) {
  test::Terminal terminal(KURVANA_PATH, with_ignored({SIGTERM, SIGHUP}));
  reach_pause(terminal);
  terminal.signal(SIGTERM);
  terminal.signal(SIGHUP);
  ASSERT_TRUE(terminal.still_running_after(300)) << "an ignored signal ended the pause";
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

// Output stopped by XOFF (Ctrl-S) keeps no signal from ending the program: putting the modes
// back does not wait for the output to drain, not even with the pause's last line end waiting
// behind the XOFF.
TEST_F(Pause, StoppedOutputKeepsNoSignalFromEndingIt) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  terminal.type("\x13");
  ASSERT_TRUE(terminal.still_running_after(100));
  terminal.type("k");
  ASSERT_TRUE(terminal.still_running_after(300)) << "the line end went out while stopped";
  terminal.signal(SIGTERM);
  const int status = terminal.wait_status(10000);
  EXPECT_NE(status, -1) << "still running ten seconds after SIGTERM";
  terminal.type("\x11");
  expect_modes_restored(terminal);
}

// A resize and a child's end are no reason to give the terminal back: the pause goes on in its
// own modes and ends with the next key.
TEST_F(Pause, ResizesAndChildrensEndsChangeNothing) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  for (const int signal : {SIGWINCH, SIGCHLD, SIGURG, SIGWINCH}) terminal.signal(signal);
  ASSERT_TRUE(terminal.still_running_after(300)) << terminal.screen();
  expect_one_key_mode(terminal);
  terminal.type("k");
  expect_exit_zero(terminal);
  expect_modes_restored(terminal);
}

// abort() and a real fault during the entry (not sent from elsewhere: they cannot return to
// the main line) end the program by their signal, with the terminal given back.
TEST(PasswordEntry, AnAbortOrAFaultGivesTheTerminalBack) {
  const std::pair<const char*, int> ends[] = {{"abort-after-write", SIGABRT},
                                              {"fault-after-write", SIGSEGV}};
  for (const auto& [point, signal] : ends) {
    SCOPED_TRACE(point);
    test::Terminal terminal(entry_stops(point));
    ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
    expect_ended_by(terminal, signal);
    expect_modes(terminal.modes(), terminal.modes_at_start());
  }
}

// A resize or a child's end while the password is typed drops none of it: the digits typed
// before and after them make the password.
TEST(PasswordEntry, ResizesAndChildrensEndsDropNothing) {
  ::unsetenv("KASSIRO_CONFIG");
  test::Terminal terminal(KASSIRO_PATH);
  ASSERT_TRUE(terminal.wait_for(texts::password)) << terminal.screen();
  const std::pair<const char*, int> steps[] = {{"5", SIGWINCH}, {"8", SIGCHLD}, {"0", SIGURG}};
  for (const auto& [digit, signal] : steps) {
    terminal.type(digit);
    terminal.settle();
    terminal.signal(signal);
  }
  type_password_and_leave_after(terminal, "7\n");
}

}  // namespace
