#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "memory_streams.hpp"
#include "process.hpp"
#include "transcript_table.hpp"

namespace test {

// What a program writes to standard output, all of it, for one piped input.
struct Transcript {
  std::string input;
  std::string output;
};

inline void PrintTo(const Transcript& t, std::ostream* os) {
  *os << visible(t.input);
}

// One suite of the table in tests/data/transcripts.txt.
inline std::vector<Transcript> transcripts(const std::string& program, const std::string& suite) {
  std::vector<Transcript> cases;
  for (const auto& c : table::suite(program, suite)) cases.push_back({c.input, c.output});
  return cases;
}

// The program writes exactly the transcript's output, nothing to standard error, and ends
// with status 0.
inline void expect_transcript(const std::string& path, const Transcript& t,
                              const Environment& environment = {}) {
  const auto run = run_program(path, t.input, environment);
  EXPECT_EQ(run.out, t.output);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.exited_zero()) << run.wait_status;
}

}  // namespace test
