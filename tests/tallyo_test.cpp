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

INSTANTIATE_TEST_SUITE_P(
    Totals, Tallyo,
    testing::Values(Transcript{"3 4 0\n", "Sum: 7"}, Transcript{"5\n10\n-1\n", "Sum: 15"},
                    Transcript{"0\n", "Sum: 0"}, Transcript{"-3\n", "Sum: 0"},
                    Transcript{"010 0x10 0\n", "Sum: 24"}, Transcript{"1 2 0 5\n", "Sum: 3"},
                    Transcript{"7 -0x1\n", "Sum: 7"}, Transcript{"5 08 3\n", "Sum: 5"},
                    Transcript{"+5 0X0a 012 -0\n", "Sum: 25"},
                    Transcript{"1 2 3 0 not read\n", "Sum: 6"},
                    Transcript{"\t 1\n\n  2\r\n0", "Sum: 3"}));

// The total is exact, past every 32-bit and 64-bit limit.
INSTANTIATE_TEST_SUITE_P(
    Exact, Tallyo,
    testing::Values(Transcript{"2147483647 1 0\n", "Sum: 2147483648"},
                    Transcript{"2147483647 2147483647 2 0\n", "Sum: 4294967296"},
                    Transcript{"2147483647 2147483647 2147483647 0\n", "Sum: 6442450941"},
                    Transcript{"0x7fffffff 017777777777 1 0\n", "Sum: 4294967295"}));

// The end of the input ends the total; text that is not a whole number or a number out of
// range ends it with a message, and what came before stays in the total.
INSTANTIATE_TEST_SUITE_P(
    Ending, Tallyo,
    testing::Values(Transcript{"", "Sum: 0"}, Transcript{"4 5", "Sum: 9"},
                    Transcript{"4 5\n \n", "Sum: 9"},
                    Transcript{"4 abc 5 0\n", "[ERROR] Not a whole number.\nSum: 4"},
                    Transcript{"4 1.5 0\n", "[ERROR] Not a whole number.\nSum: 5"},
                    Transcript{"4 - 5\n", "[ERROR] Not a whole number.\nSum: 4"},
                    Transcript{"abc\n", "[ERROR] Not a whole number.\nSum: 0"},
                    Transcript{"4 2147483648 0\n", "[ERROR] Number out of range.\nSum: 4"},
                    Transcript{"4 -2147483649\n", "[ERROR] Number out of range.\nSum: 4"},
                    Transcript{"1 0x100000000\n", "[ERROR] Number out of range.\nSum: 1"},
                    Transcript{"1 " + std::string(100000, '9') + "\n",
                               "[ERROR] Number out of range.\nSum: 1"}));

TEST(TallyoLong, MillionsOfNumbersAddUpExactly) {
  std::mt19937 random(2024);
  std::string input;
  std::uint64_t total = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    const auto n = static_cast<std::uint32_t>(1 + random() % 0x7fffffff);
    total += n;
    input += std::to_string(n);
    input += i % 7 == 0 ? " " : "\n";
  }
  input += "0\n";
  const auto run = test::run_program(TALLYO_PATH, input);
  EXPECT_EQ(run.out, "Sum: " + std::to_string(total));
  EXPECT_GT(total, std::uint64_t{1} << 32);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.exited_zero());
}

TEST(TallyoLong, SumOfOneToTenThousandWithoutAnEnd) {
  std::string input;
  for (int i = 1; i <= 10000; ++i) input += std::to_string(i) + "\n";
  const auto run = test::run_program(TALLYO_PATH, input);
  EXPECT_EQ(run.out, "Sum: 50005000");
  EXPECT_TRUE(run.exited_zero());
}

}  // namespace
