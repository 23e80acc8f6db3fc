#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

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

const KeyThenLine keys[] = {
    {"Letter", "x"},
    {"Arrow", "\x1b[A"},
    {"FunctionKey", "\x1bOP"},
    {"Delete", "\x1b[3~"},
    {"ShiftF5", "\x1b[15;2~"},
    {"AltX", "\x1bx"},
    {"Umlaut", "\xc3\xbc"},
    // Alt with a key, as PuTTY and rxvt send it: ESC, then the key's sequence.
    {"AltUp", "\x1b\x1b[A"},
    {"AltRight", "\x1b\x1b[C"},
    {"AltF1", "\x1b\x1bOP"},
    {"AltF6", "\x1b\x1b[17~"},
    {"AltDelete", "\x1b\x1b[3~"},
    // The Linux console's function keys, a four-byte character, and Alt with a character of
    // two bytes.
    {"LinuxConsoleF1", "\x1b[[A"},
    {"Emoji", "\xf0\x9f\x98\x80"},
    {"AltUmlaut", "\x1b\xc3\xbc"}};

std::string key_name(const testing::TestParamInfo<KeyThenLine>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseKey, testing::ValuesIn(keys), key_name);

// Where the process that runs the program waits: in ppoll, with a time limit or without, and
// how many bytes it has read so far (/proc).
struct Waiting {
  bool in_ppoll = false;
  bool timed = false;
  unsigned long long bytes_read = 0;
};

// ppoll's number as /proc shows it: under qemu-user that of the host's own call, which qemu
// makes for the program's (x86-64, where this project's cross builds are tested).
#ifdef PROGRAM_EMULATOR
constexpr long ppoll_call = 271;
#else
constexpr long ppoll_call = SYS_ppoll;
#endif

Waiting waiting_of(pid_t pid) {
  Waiting w;
  const std::string dir = "/proc/" + std::to_string(pid) + "/";
  std::ifstream call(dir + "syscall");
  long number = -1;
  std::string fds, count, limit;
  if (call >> number >> fds >> count >> limit) {
    w.in_ppoll = number == ppoll_call;
    w.timed = limit != "0x0";
  }
  std::ifstream io(dir + "io");
  std::string name;
  unsigned long long value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") w.bytes_read = value;
  }
  return w;
}

// Waits until the process waits in ppoll as `wanted` says, having read `bytes` bytes.
bool wait_until_waiting(pid_t pid, bool timed, unsigned long long bytes, int milliseconds = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const Waiting w = waiting_of(pid);
    if (w.in_ppoll && w.timed == timed && w.bytes_read == bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A key whose bytes come one at a time, each once the pause has taken the one before and waits
// for the next, counts once, whole: the pause allows the rest of a key time to come. (The
// program here allows a minute, so that this holds on a machine however loaded.)
class PauseKeyApart : public Pause, public testing::WithParamInterface<KeyThenLine> {};

TEST_P(PauseKeyApart, TakesTheKeyWhoseBytesComeOneByOne) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c",
      test::program_line(SLOW_KEY_PAUSE_PATH) + "; IFS= read -r line; echo \"after:$line.\""});
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  const std::size_t at = terminal.screen().find("pid ");
  ASSERT_NE(at, std::string::npos) << terminal.screen();
  const pid_t pid = std::stoi(terminal.screen().substr(at + 4));
  ASSERT_TRUE(wait_until_waiting(pid, false, waiting_of(pid).bytes_read)) << "no wait for a key";
  const unsigned long long before = waiting_of(pid).bytes_read;
  const std::string_view key = GetParam().key;
  for (std::size_t i = 0; i < key.size(); ++i) {
    terminal.type(key.substr(i, 1));
    if (i + 1 < key.size()) {
      ASSERT_TRUE(wait_until_waiting(pid, true, before + i + 1))
          << "no wait for the rest of the key after byte " << i;
    }
  }
  terminal.type("hello\n");
  ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("after:hello."), std::string::npos) << terminal.screen();
}

std::vector<KeyThenLine> keys_of_several_bytes() {
  std::vector<KeyThenLine> several;
  for (const KeyThenLine& k : keys) {
    if (std::strlen(k.key) > 1) several.push_back(k);
  }
  return several;
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseKeyApart, testing::ValuesIn(keys_of_several_bytes()), key_name);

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

// The password (or its last keys), the menu's Exit and a key at the pause: the visit ends with
// status 0, which it does only where the password typed is the whole of what was read.
void type_password_and_leave_after(test::Terminal& terminal, const std::string& typed) {
  terminal.type(typed);
  ASSERT_TRUE(terminal.wait_for("Your selection: ")) << terminal.screen();
  terminal.type("4\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  terminal.type(" ");
  EXPECT_EQ(terminal.wait_status(), 0);
}

void type_password_and_leave(test::Terminal& terminal) {
  type_password_and_leave_after(terminal, "5807\n");
}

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

// The password entry that stops or ends itself at `point` (tests/probes/entry_stops.cpp).
std::vector<std::string> entry_stops(const char* point) {
  std::vector<std::string> command = test::program_command(ENTRY_STOPS_PATH);
  command.emplace_back(point);
  return command;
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
