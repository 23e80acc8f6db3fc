#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"

namespace test {

// How the program on the terminal is started.
struct Start {
  // The program runs in a process group of its own under a small stand-in for a shell. When
  // the program stops, the stand-in takes the terminal back and reports "[stopped]" if the
  // terminal's modes are as it left them for the program, or "[stopped with the terminal
  // changed]"; then it sets the modes of the start, as a shell does, gives the terminal to the
  // program again and continues it. When the program has ended it reports "[flags kept]" or
  // "[flags changed]" for the file status flags of the terminal's open file.
  bool job_control = false;
  std::vector<int> ignored;  // signals ignored when the program starts
  bool nonblocking = false;  // the terminal's open file is left non-blocking for the program
  std::vector<int> blocked;  // signals blocked when the program starts
  // With job control: the program starts in the background, with the terminal in a line
  // editor's modes (no ICANON, no ECHO), until its first stop brings it to the front.
  bool in_background = false;
  // With job control: after each stop and at the end, "[queued N]" tells how many bytes wait
  // in the terminal's input queue.
  bool report_queue = false;
  // The terminal that the program talks to: its controlling terminal; a second terminal
  // beside its controlling one; or one that it has no controlling terminal beside, in a
  // session of its own.
  enum class Controlling { yes, other, none } controlling = Controlling::yes;
  // Typed, and echoed by the terminal, before the program starts.
  std::string typed_before;
  // With job control: what the stand-in does once it has taken the terminal back after the
  // program's first stop (after later stops it continues the program in front at once):
  //   front: continues the program in front at once, as `fg` does;
  //   front_on_sigusr1: keeps the terminal, in the modes of the start, until the test sends it
  //     SIGUSR1 (Terminal::signal goes to the job in front), then continues the program in front;
  //   background: continues the program at once but keeps the terminal, as `bg` does;
  //   editing_until_sigusr1: keeps the terminal in a line editor's modes (line_editor_modes),
  //     as a shell does while the user edits a line, until the test sends it SIGUSR1; then
  //     it sets the modes of the start and continues the program in front.
  enum class AfterStop {
    front,
    front_on_sigusr1,
    background,
    editing_until_sigusr1
  } after_first_stop = AfterStop::front;
  // Without job control: the program's process group has a second member, a witness that
  // SIGINT and SIGQUIT end (Terminal::witness_signal).
  bool group_witness = false;
  // The terminal is set up for UTF-8 (IUTF8), as terminals in a UTF-8 locale are.
  bool utf8 = true;
  // The program waits just before it starts (its exec) until release_program(), so that a
  // tracer can attach to it first (held_program() is its process ID).
  bool held = false;
};

// A program run on a pseudo-terminal, as a person at a terminal would run it: the program's
// standard streams are the terminal, the test types on the other side and reads the screen.
class Terminal {
 public:
  // command[0] is the path of what is started.
  explicit Terminal(const std::vector<std::string>& command, const Start& start = {});
  // One of the programs, through the emulator in a build for another CPU.
  explicit Terminal(const std::string& path, const Start& start = {})
      : Terminal(program_command(path), start) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  void type(std::string_view keys);
  // Returns once everything typed so far is in the terminal's input queue, where the program
  // can read it and a flush of the queue would drop it: the terminal takes typing in on its
  // own time, and a look whether input is there makes it take in what has come.
  void settle();
  // The terminal's foreground process group: the program's own, with job control, while it
  // is in front; otherwise that of what was started.
  pid_t foreground_group() const;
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
  // The signal that ended the group's witness, once it has, within the time; else 0.
  int witness_signal(int milliseconds = 10000);

  const std::string& screen() const { return screen_; }
  // Adds to screen() whatever the terminal shows now, without waiting.
  void read_available();
  // With Start::held: the process ID of the program, which waits until release_program().
  pid_t held_program();
  void release_program();
  // How many bytes wait in the terminal's input queue, a line not yet ended among them; once
  // the program has ended.
  int queued();
  // What was started: the program, or the stand-in for a shell that runs it.
  pid_t started() const { return pid_; }
  // The test's side of the terminal.
  int master() const { return master_; }
  // What was started has ended, and was waited for elsewhere (by a tracer that is its parent).
  void ended_elsewhere(int status) {
    reaped_ = true;
    status_ = status;
  }

 private:
  void read_some(int milliseconds);
  bool reap(int options);

  int master_ = -1;
  int held_pid_ = -1;            // read end: the held program's process ID
  int held_release_ = -1;        // write end: a byte lets the held program start
  int controlling_master_ = -1;  // the controlling terminal's, where the program talks to another
  bool controlling_ = true;      // the program talks to its controlling terminal
  termios modes_at_start_{};
  pid_t pid_ = -1;
  int witness_ = -1;  // read end of a pipe that the witness holds open while it lives
  pid_t witness_pid_ = -1;
  int witness_signal_ = 0;
  bool reaped_ = false;
  int status_ = -1;
  long cpu_milliseconds_ = 0;
  std::string screen_;
};

bool same_modes(const termios& a, const termios& b);

// `modes` as a shell's line editor has them while it waits for the next command.
termios line_editor_modes(const termios& modes);

// The text of /proc/PID/NAME, or nothing once the process is gone (a stream's read of it would
// throw then).
std::string proc_text(pid_t pid, const char* name);

// How often `text` stands in `screen`.
int occurrences(std::string_view screen, std::string_view text);

}  // namespace test
