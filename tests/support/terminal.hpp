#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace test {

// How the program on the terminal is started.
struct Start {
  // The program runs in a process group of its own under a small stand-in for a shell. When
  // the program stops, the stand-in takes the terminal back and reports "[stopped]" if the
  // terminal's modes are as they were at the start, or "[stopped with the terminal changed]";
  // then it sets them back as a shell does, gives the terminal to the program again and
  // continues it. When the program has ended it reports "[flags kept]" or "[flags changed]"
  // for the file status flags of the terminal's open file.
  bool job_control = false;
  std::vector<int> ignored;  // signals ignored when the program starts
  bool nonblocking = false;  // the terminal's open file is left non-blocking for the program
};

// A program run on a pseudo-terminal, as a person at a terminal would run it: the program's
// standard streams are the terminal, the test types on the other side and reads the screen.
class Terminal {
 public:
  // command[0] is the program's path.
  explicit Terminal(const std::vector<std::string>& command, const Start& start = {});
  explicit Terminal(const std::string& path, const Start& start = {})
      : Terminal(std::vector<std::string>{path}, start) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  void type(std::string_view keys);
  // Sends `signal` to the terminal's foreground process group, as `kill` from elsewhere would.
  void signal(int signal);
  // Reads the screen until `text` has appeared `times` times; false when it has not within
  // the time.
  bool wait_for(std::string_view text, int milliseconds = 10000, int times = 1);
  // True when the program is still running after waiting this long.
  bool still_running_after(int milliseconds);
  // The wait status of the program once it has ended (killed after the time runs out).
  int wait_status(int milliseconds = 10000);
  // The processor time the program used, once it has ended.
  long cpu_milliseconds() const { return cpu_milliseconds_; }
  termios modes() const;
  // The terminal's modes before the program started.
  const termios& modes_at_start() const { return modes_at_start_; }

  const std::string& screen() const { return screen_; }

 private:
  void read_some(int milliseconds);
  bool reap(int options);

  int master_ = -1;
  termios modes_at_start_{};
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  long cpu_milliseconds_ = 0;
  std::string screen_;
};

bool same_modes(const termios& a, const termios& b);

// How often `text` stands in `screen`.
int occurrences(std::string_view screen, std::string_view text);

}  // namespace test
