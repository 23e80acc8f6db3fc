#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace test {

// A program run on a pseudo-terminal, as a person at a terminal would run it: the program's
// standard streams are the terminal, the test types on the other side and reads the screen.
class Terminal {
 public:
  // With `job_control`, the program runs in a process group of its own under a small stand-in
  // for a shell, which reports "[stopped]" when the program stops with the terminal modes
  // as they were at the start, and then continues it.
  explicit Terminal(const std::string& path, bool job_control = false);
  // The same for a program with arguments: command[0] is its path.
  explicit Terminal(const std::vector<std::string>& command, bool job_control = false);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  void type(std::string_view keys);
  // Reads the screen until `text` has appeared; false when it has not within the time.
  bool wait_for(std::string_view text, int milliseconds = 10000);
  // True when the program is still running after waiting this long.
  bool still_running_after(int milliseconds);
  // The wait status of the program once it has ended (killed after the time runs out).
  int wait_status(int milliseconds = 10000);
  termios modes() const;

  const std::string& screen() const { return screen_; }

 private:
  void read_some(int milliseconds);

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string screen_;
};

bool same_modes(const termios& a, const termios& b);

}  // namespace test
