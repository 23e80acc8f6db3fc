#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test {

struct Outcome {
  std::string out;
  std::string err;
  int wait_status = -1;
  bool timed_out = false;
  long peak_kib = 0;  // the child's peak resident memory

  bool exited_zero() const;
};

// Environment changes for a child: a value sets the variable, nullopt removes it.
using Environment = std::map<std::string, std::optional<std::string>>;

// The next piece of a child's input; an empty piece ends it.
using Feed = std::function<std::string_view()>;

struct Options {
  Environment environment;
  int seconds = 60;
  // size_limited: a file that may not grow at all (ulimit -f 0).
  enum class Output { pipe, closed, full, broken, size_limited } output = Output::pipe;
  bool input_closed = false;  // no standard input at all
  // A descriptor, where not -1, that is the child's standard input instead of the pipe: a file
  // opened by the test, whose offset it shares with the child and reads afterwards.
  int input_fd = -1;
  // The child runs on the first `cpus` of the CPUs that the test may run on, where not 0.
  unsigned cpus = 0;
  // The child's current folder, where not empty, entered a name at a time, so that it may be
  // deeper than a path can name; removed once the child stands in it, where asked.
  std::string directory;
  bool directory_removed = false;
  // The child's user and group, set before it starts (needs root), where not -1.
  long user = -1;
  // A command that starts the program (its words, the first of them a path), such as unshare
  // with its options, where not empty: the program's command follows its words.
  std::vector<std::string> wrapper;
};

// The command that starts the program at `path`: the path itself, or, in a build for another
// CPU, the emulator that runs the tests, with the path.
inline std::vector<std::string> program_command(const std::string& path) {
  std::vector<std::string> command;
#ifdef PROGRAM_EMULATOR
  const std::string emulator = PROGRAM_EMULATOR;
  for (std::size_t at = 0; at < emulator.size();) {
    const std::size_t blank = std::min(emulator.find(' ', at), emulator.size());
    if (blank > at) command.push_back(emulator.substr(at, blank - at));
    at = blank + 1;
  }
#endif
  command.push_back(path);
  return command;
}

// The emulator's words before a program's path, as a shell reads them: "" where the tests
// run natively.
inline std::string emulator_words() {
#ifdef PROGRAM_EMULATOR
  return PROGRAM_EMULATOR " ";
#else
  return "";
#endif
}

// The command that starts the program at `path`, as a shell runs it (no word of it needs
// quotes).
inline std::string program_line(const std::string& path) {
  return emulator_words() + path;
}

// The dynamic loader that the program at `path` names (its PT_INTERP), or "" for a program
// linked statically.
std::string dynamic_loader_of(const std::string& path);

// Runs `path` with its input piped to its standard input (closed once all is written) and
// collects both of its output streams. A run that outlives its time is killed: a program
// that hangs fails its test instead of stopping the suite.
Outcome run_program(const std::string& path, const Feed& feed, const Options& options);

// The same, with `input` as the whole of it.
Outcome run_program(const std::string& path, std::string_view input, const Options& options);

Outcome run_program(const std::string& path, std::string_view input,
                    const Environment& environment = {}, int seconds = 60);

}  // namespace test
