/*
 * Drives programs on a test terminal and checks how they end, for the pause and password entry
 * tests. The expectation helpers take an exit status or terminal modes and report mismatches
 * through gtest; an ASSERT that fails in one returns from that helper alone, so the calling test
 * runs on. The waiting helpers sample /proc, so that a test can act once a process has read its
 * input and sleeps again.
 */
#include "pause_support.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

namespace pause_tests {

// Real-time signals other than SIGRTMIN all become RTMAX, so a suite named by this can hold only
// one of them.
std::string signal_name(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return signal == SIGRTMIN ? "RTMIN" : "RTMAX";
  }
  return sigabbrev_np(signal);
}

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

void expect_ended_by(test::Terminal& terminal, int signal, int milliseconds) {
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

namespace {

// ppoll's number as /proc shows it: under qemu-user that of the host's own call, which qemu
// makes for the program's (x86-64, where this project's cross builds are tested).
#ifdef PROGRAM_EMULATOR
constexpr long ppoll_call = 271;
#else
constexpr long ppoll_call = SYS_ppoll;
#endif

}  // namespace

Waiting waiting_of(pid_t pid) {
  Waiting w;
  // A blocked process shows the call's number, then its arguments in hex. ppoll's third is the
  // timeout pointer, so 0x0 means a wait without limit. A process that is running shows no number,
  // and the extraction fails.
  std::istringstream call(test::proc_text(pid, "syscall"));
  long number = -1;
  std::string fds, count, limit;
  if (call >> number >> fds >> count >> limit) {
    w.in_ppoll = number == ppoll_call;
    w.timed = limit != "0x0";
  }
  std::istringstream io(test::proc_text(pid, "io"));
  std::string name;
  unsigned long long value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") w.bytes_read = value;
  }
  return w;
}

// The byte count must match exactly, and rchar is a running total: callers take it before typing
// and add what should arrive, as before + 2 for "58". One byte too many ends in false at the
// deadline.
bool wait_until_waiting(pid_t pid, bool timed, unsigned long long bytes, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const Waiting w = waiting_of(pid);
    if (w.in_ppoll && w.timed == timed && w.bytes_read == bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The typed text may be only the rest of the password, as "7\n" after 5, 8 and 0.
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

// IFS= and -r keep blanks and backslashes as typed, and the closing dot shows where the line ends.
std::vector<std::string> slow_key_pause_then_read() {
  return {"/bin/sh", "-c",
          test::program_line(SLOW_KEY_PAUSE_PATH) + "; IFS= read -r line; echo \"after:$line.\""};
}

// Gives -1 where the prompt or the pid text does not show; stoi stops at the first character after
// the digits.
pid_t slow_key_pause_pid(test::Terminal& terminal) {
  if (!terminal.wait_for(prompt)) return -1;
  const std::size_t at = terminal.screen().find("pid ");
  return at == std::string::npos ? -1 : std::stoi(terminal.screen().substr(at + 4));
}

std::vector<std::string> entry_stops(const char* point) {
  std::vector<std::string> command = test::program_command(ENTRY_STOPS_PATH);
  command.emplace_back(point);
  return command;
}

}  // namespace pause_tests
