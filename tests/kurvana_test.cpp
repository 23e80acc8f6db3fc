#include <gtest/gtest.h>

#include <string>

#include "support/transcript.hpp"

// kurvana run as a user runs it, with its input piped in.
namespace {

// Each transcript's output here is what follows the prompt.
using test::Transcript;

class Kurvana : public testing::TestWithParam<Transcript> {};

TEST_P(Kurvana, Transcript) {
  test::expect_transcript(KURVANA_PATH, {GetParam().input, "Enter x value: " + GetParam().output});
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, Kurvana,
    testing::Values(
        Transcript{"-2\n", "y = -1.000000\n"}, Transcript{"-1\n", "y = -1.000000\n"},
        Transcript{"-0.5\n", "y = -0.250000\n"}, Transcript{"-0.0001\n", "y = -0.000000\n"},
        Transcript{"0\n", "y = 0.000000\n"}, Transcript{"-0\n", "y = 0.000000\n"},
        Transcript{"0.1\n", "y = 0.010000\n"}, Transcript{"0.5\n", "y = 0.250000\n"},
        Transcript{"0.999\n", "y = 0.998001\n"}, Transcript{"0.99999994\n", "y = 1.000000\n"},
        Transcript{"1\n", "y = 1.000000\n"}, Transcript{"1e10\n", "y = 1.000000\n"},
        Transcript{"-1e10\n", "y = -1.000000\n"}, Transcript{"-1.0000001\n", "y = -1.000000\n"},
        Transcript{"-0.999\n", "y = -0.998001\n"}, Transcript{"2.5e-1", "y = 0.062500\n"}));

INSTANTIATE_TEST_SUITE_P(
    Reading, Kurvana,
    testing::Values(
        Transcript{"0.5abc\n", "y = 0.250000\n"}, Transcript{"  \n\t 0.5\n", "y = 0.250000\n"},
        Transcript{"+.5 0.9\n", "y = 0.250000\n"}, Transcript{"5e-1", "y = 0.250000\n"},
        Transcript{"1e+\n", "y = 1.000000\n"}, Transcript{"-2.6e-23\n", "y = -0.000000\n"},
        Transcript{"1e39\n", "y = 1.000000\n"}, Transcript{"-1e39\n", "y = -1.000000\n"},
        Transcript{"0." + std::string(100000, '0') + "5e100000\n", "y = 0.250000\n"}));

INSTANTIATE_TEST_SUITE_P(NoNumber, Kurvana,
                         testing::Values(Transcript{"abc\n", "[ERROR] Not a number.\n"},
                                         Transcript{"inf\n", "[ERROR] Not a number.\n"},
                                         Transcript{"nan\n", "[ERROR] Not a number.\n"},
                                         Transcript{"-\n", "[ERROR] Not a number.\n"},
                                         Transcript{".\n", "[ERROR] Not a number.\n"},
                                         Transcript{"\x01\xff\n", "[ERROR] Not a number.\n"},
                                         Transcript{"", "[ERROR] No input.\n"},
                                         Transcript{" \n\n\t", "[ERROR] No input.\n"}));

}  // namespace
