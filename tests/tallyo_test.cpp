/*
 * Pipes whole inputs into the program at TALLYO_PATH and compares all that it writes with the
 * expected output. Short dialogues come from the transcript table, one parameterized test for each
 * case; the long inputs are built here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/transcript.hpp"

// tallyo run as a user runs it, with its input piped in. It writes no prompt and no line end
// after the total.
namespace {

using test::Transcript;

class Tallyo : public testing::TestWithParam<Transcript> {};

TEST_P(Tallyo, Transcript) {
  test::expect_transcript(TALLYO_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Totals, Tallyo, testing::ValuesIn(test::transcripts("tallyo", "Totals")));
INSTANTIATE_TEST_SUITE_P(Exact, Tallyo, testing::ValuesIn(test::transcripts("tallyo", "Exact")));
INSTANTIATE_TEST_SUITE_P(Ending, Tallyo, testing::ValuesIn(test::transcripts("tallyo", "Ending")));

TEST(TallyoLong, NumberLongerThanAnyBufferIsOutOfRange) {
  test::expect_transcript(TALLYO_PATH, {"1 " + std::string(100000, '9') + "\n",
                                        "[ERROR] Number out of range.\nSum: 1"});
}

TEST(TallyoLong, MillionsOfNumbersAddUpExactly) {
  std::mt19937 random(2024);
  std::string input;
  std::uint64_t total = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    // The remainder is at most 0x7ffffffe, so n lies between 1 and 0x7fffffff, and the 0 written
    // after the loop is the only one in the input.
    const auto n = static_cast<std::uint32_t>(1 + random() % 0x7fffffff);
    total += n;
    input += std::to_string(n);
    input += i % 7 == 0 ? " " : "\n";
  }
  input += "0\n";
  const auto run = test::run_program(TALLYO_PATH, input);
  EXPECT_EQ(run.out, "Sum: " + std::to_string(total));
  // Checks the test's own input: a total that fitted in 32 bits would not show a sum that wraps
  // there.
  EXPECT_GT(total, std::uint64_t{1} << 32);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.exited_zero());
}

TEST(TallyoLong, SumOfOneToTenThousandWithoutAnEnd) {
  std::string input;
  for (int i = 1; i <= 10000; ++i) input += std::to_string(i) + "\n";
  const auto run = test::run_program(TALLYO_PATH, input);
  // 10000 * 10001 / 2, reached with no closing 0 in the input.
  EXPECT_EQ(run.out, "Sum: 50005000");
  EXPECT_TRUE(run.exited_zero());
}

}  // namespace
