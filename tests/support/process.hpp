#pragma once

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

  bool exited_zero() const;
};

// Environment changes for a child: a value sets the variable, nullopt removes it.
using Environment = std::map<std::string, std::optional<std::string>>;

// Runs `path` with `input` piped to its standard input (closed once all is written) and
// collects both of its output streams. A run that outlives `seconds` is killed: a program
// that hangs fails its test instead of stopping the suite.
Outcome run_program(const std::string& path, std::string_view input,
                    const Environment& environment = {}, int seconds = 60);

}  // namespace test
