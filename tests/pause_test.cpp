#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <string>

#include "support/kassiro_texts.hpp"
#include "support/terminal.hpp"

// The closing pause and kassiro's password entry as a person at a terminal meets them.
namespace {

constexpr char prompt[] = "Press any key to continue . . . ";

namespace texts = test::kassiro_texts;

// The last real-time signal that a test can send: qemu-user keeps the last two for itself,
// so that a test under it cannot send SIGRTMAX or the one before (kill fails with EINVAL).
int last_realtime_signal() {
#ifdef PROGRAM_EMULATOR
  return SIGRTMAX - 2;
#else
  return SIGRTMAX;
#endif
}

std::string signal_name(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return signal == SIGRTMIN ? "RTMIN" : "RTMAX";
  }
  return sigabbrev_np(signal);
}

// The ways a program is started for these tests, each a change to the plain start.
test::Start with_job_control() {
  test::Start start;
  start.job_control = true;
  return start;
}

test::Start with_ignored(std::vector<int> signals) {
  test::Start start;
  start.ignored = std::move(signals);
  return start;
}

void expect_exit_zero(test::Terminal& terminal) {
  const int status = terminal.wait_status();
  ASSERT_TRUE(WIFEXITED(status)) << status << terminal.screen();
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

void expect_ended_by(test::Terminal& terminal, int signal, int milliseconds = 10000) {
  const int status = terminal.wait_status(milliseconds);
  ASSERT_TRUE(WIFSIGNALED(status)) << status << terminal.screen();
  EXPECT_EQ(WTERMSIG(status), signal) << strsignal(WTERMSIG(status));
}

void expect_modes(const termios& now, const termios& expected) {
  EXPECT_EQ(now.c_iflag, expected.c_iflag);
  EXPECT_EQ(now.c_oflag, expected.c_oflag);
  EXPECT_EQ(now.c_cflag, expected.c_cflag);
  EXPECT_EQ(now.c_lflag, expected.c_lflag);
  EXPECT_EQ(std::memcmp(now.c_cc, expected.c_cc, sizeof now.c_cc), 0);
}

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

INSTANTIATE_TEST_SUITE_P(Keys, PauseSignalKey,
                         testing::Values(SignalKey{"\x03", SIGINT}, SignalKey{"\x1c", SIGQUIT}),
                         [](const testing::TestParamInfo<SignalKey>& info) {
                           return signal_name(info.param.signal);
                         });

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
  ASSERT_TRUE(terminal.still_running_after(200));
  terminal.signal(GetParam());
  ASSERT_TRUE(terminal.wait_for("[flags")) << terminal.screen();
  expect_ended_by(terminal, GetParam());
  EXPECT_NE(terminal.screen().find("[queued 0]"), std::string::npos) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("58"), std::string::npos) << terminal.screen();
  expect_modes(terminal.modes(), terminal.modes_at_start());
}

// Those that come from the terminal, the system or another process, and those that a fault of
// the program's raises, sent with kill.
const std::vector<int> ending_signals = {SIGHUP,    SIGINT,
                                         SIGQUIT,   SIGTERM,
                                         SIGALRM,   SIGUSR1,
                                         SIGUSR2,   SIGXCPU,
                                         SIGVTALRM, SIGPROF,
                                         SIGABRT,   SIGIO,
                                         SIGSYS,    SIGBUS,
                                         SIGSEGV,   SIGFPE,
                                         SIGILL,    SIGTRAP,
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

// A signal key that the terminal has switched off (stty intr undef) is none: the byte that
// stands for "off" (NUL on Linux) is a key like any other.
TEST_F(Pause, ANulIsAKeyWhereTheInterruptKeyIsOff) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c", "stty intr undef; exec " + test::program_line(KURVANA_PATH)});
  ASSERT_TRUE(terminal.wait_for("Enter x value: ")) << terminal.screen();
  terminal.type("0.5\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  terminal.type(std::string(1, '\0'));
  expect_exit_zero(terminal);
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

// Where standard output is no terminal, the pause does not wait: the next command runs.
TEST_F(Pause, NoPauseWhereTheOutputIsRedirected) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c", test::program_line(KURVANA_PATH) + " >/dev/null; echo \"after.\""});
  terminal.type("0.5\n");
  ASSERT_TRUE(terminal.wait_for("after.")) << terminal.screen();
  expect_exit_zero(terminal);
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

// Left non-blocking by another program, the terminal is waited on all the same: no spinning,
// and its flags are as they were afterwards.
TEST_F(Pause, WaitsOnANonBlockingTerminal) {
  test::Start start = with_job_control();
  start.nonblocking = true;
  test::Terminal terminal(KURVANA_PATH, start);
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

// Type-ahead is dropped when the pause starts, and a key that sends several bytes counts once.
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

// The pause takes one key press, its bytes all of them, and leaves what is typed after it to
// the next program, even when it comes right behind the key.
struct KeyThenLine {
  const char* name;
  const char* key;
};

void PrintTo(const KeyThenLine& k, std::ostream* os) {
  *os << k.name;
}

class PauseKey : public Pause, public testing::WithParamInterface<KeyThenLine> {};

TEST_P(PauseKey, TakesTheKeyAndLeavesTheLineBehindItForTheNextReader) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c",
      test::program_line(KURVANA_PATH) + "; IFS= read -r line; echo \"after:$line.\""});
  reach_pause(terminal);
  terminal.type(std::string(GetParam().key) + "hello\n");
  ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("after:hello."), std::string::npos) << terminal.screen();
}

TEST_P(PauseKey, LeavesNothingOfTheKeyForTheNextReader) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c",
      test::program_line(KURVANA_PATH) + "; IFS= read -r line; echo \"after:$line.\""});
  reach_pause(terminal);
  terminal.type(GetParam().key);
  ASSERT_TRUE(terminal.wait_for(std::string(prompt) + "\r\n")) << terminal.screen();
  terminal.type("ok\n");
  ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("after:ok."), std::string::npos) << terminal.screen();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PauseKey,
    testing::Values(KeyThenLine{"Letter", "x"}, KeyThenLine{"Arrow", "\x1b[A"},
                    KeyThenLine{"FunctionKey", "\x1bOP"}, KeyThenLine{"Delete", "\x1b[3~"},
                    KeyThenLine{"ShiftF5", "\x1b[15;2~"}, KeyThenLine{"AltX", "\x1bx"},
                    KeyThenLine{"Umlaut", "\xc3\xbc"},
                    // Alt with a key, as PuTTY and rxvt send it: ESC, then the key's sequence.
                    KeyThenLine{"AltUp", "\x1b\x1b[A"}, KeyThenLine{"AltRight", "\x1b\x1b[C"},
                    KeyThenLine{"AltF1", "\x1b\x1bOP"}, KeyThenLine{"AltF6", "\x1b\x1b[17~"},
                    KeyThenLine{"AltDelete", "\x1b\x1b[3~"},
                    // The Linux console's function keys, a four-byte character, and Alt with a
                    // character of two bytes.
                    KeyThenLine{"LinuxConsoleF1", "\x1b[[A"},
                    KeyThenLine{"Emoji", "\xf0\x9f\x98\x80"},
                    KeyThenLine{"AltUmlaut", "\x1b\xc3\xbc"}),
    [](const testing::TestParamInfo<KeyThenLine>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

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
  expect_modes(terminal.modes(), before);
}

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
  ASSERT_TRUE(terminal.still_running_after(100));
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

// The password, the menu's Exit and a key at the pause: the visit ends with status 0, which it
// does only where the password typed is the whole of what was read.
void type_password_and_leave(test::Terminal& terminal) {
  terminal.type("5807\n");
  ASSERT_TRUE(terminal.wait_for("Your selection: ")) << terminal.screen();
  terminal.type("4\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  terminal.type(" ");
  EXPECT_EQ(terminal.wait_status(), 0);
}

// Where digits of the password had reached the program when it was stopped (after Ctrl-D in
// canonical mode; at once in non-canonical and raw modes), the entry starts anew after the
// continue: the password typed then is the whole of it.
struct DigitsThenStop {
  const char* name;
  const char* modes;  // stty's words for the modes kassiro starts in, or none
  const char* typed;
  bool by_signal;  // stopped by SIGTSTP, not by the suspend key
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
  terminal.type(GetParam().typed);
  // Time for the digits to reach the program; were they not yet read, the stop would drop
  // them from the terminal, and the entry would start anew all the same.
  ASSERT_TRUE(terminal.still_running_after(300));
  if (GetParam().by_signal) {
    terminal.signal(SIGTSTP);
  } else {
    terminal.type("\x1a");
  }
  ASSERT_TRUE(terminal.wait_for("[queued 0]\r\n" + texts::password)) << terminal.screen();
  type_password_and_leave(terminal);
}

INSTANTIATE_TEST_SUITE_P(Modes, PasswordDigitsStop,
                         testing::Values(DigitsThenStop{"CanonicalAfterEndOfFile", nullptr,
                                                        "58\x04", false},
                                         DigitsThenStop{"NonCanonical", "-icanon", "58", false},
                                         DigitsThenStop{"Raw", "raw", "58", true}),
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

INSTANTIATE_TEST_SUITE_P(Stops, PasswordStop,
                         testing::Values(Stop{"SuspendKey", "\x1a", 0},
                                         Stop{"SIGTSTP", nullptr, SIGTSTP}),
                         [](const testing::TestParamInfo<Stop>& info) {
                           return std::string(info.param.name);
                         });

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
