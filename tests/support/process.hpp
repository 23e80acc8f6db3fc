#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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
};

// Runs `path` with its input piped to its standard input (closed once all is written) and
// collects both of its output streams. A run that outlives its time is killed: a program
// that hangs fails its test instead of stopping the suite.
Outcome run_program(const std::string& path, const Feed& feed, const Options& options);

Outcome run_program(const std::string& path, std::string_view input,
                    const Environment& environment = {}, int seconds = 60);

}  // namespace test
