#include <gtest/gtest.h>

#include <string>

#include "support/transcript.hpp"

// kurvana run as a user runs it, with its input piped in.
namespace {

class Kurvana : public testing::TestWithParam<test::Transcript> {};

TEST_P(Kurvana, Transcript) {
  test::expect_transcript(KURVANA_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pieces, Kurvana,
                         testing::ValuesIn(test::transcripts("kurvana", "Pieces")));
INSTANTIATE_TEST_SUITE_P(Reading, Kurvana,
                         testing::ValuesIn(test::transcripts("kurvana", "Reading")));
INSTANTIATE_TEST_SUITE_P(NoNumber, Kurvana,
                         testing::ValuesIn(test::transcripts("kurvana", "NoNumber")));

// A number longer than any buffer: its digits are read to the end.
TEST(KurvanaLong, HundredThousandZerosBeforeTheDigit) {
  test::expect_transcript(KURVANA_PATH, {"0." + std::string(100000, '0') + "5e100000\n",
                                         "Enter x value: y = 0.250000\n"});
}

}  // namespace
