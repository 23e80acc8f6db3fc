#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "console/input.hpp"
#include "support/memory_streams.hpp"

namespace {

using console::ReadStatus;

struct Case {
  std::string input;
  float value;
  ReadStatus status;
  std::string rest;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << test::visible(c.input);
}

// Bit for bit, so that -0 differs from 0.
void expect_same(float actual, float expected) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
      << actual << " vs " << expected;
}

class RealRead : public testing::TestWithParam<Case> {};

TEST_P(RealRead, ValueStatusAndRest) {
  const Case& c = GetParam();
  const std::size_t step = c.input.size() > 200 ? 37 : 1;
  for (std::size_t chunk = 1; chunk <= c.input.size() + 1; chunk += step) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    test::ChunkSource source(c.input, chunk);
    console::Input in(source);
    const auto result = in.read_real();
    EXPECT_EQ(result.status, c.status);
    if (c.status == ReadStatus::ok) {
      expect_same(result.value, c.value);
    }
    EXPECT_EQ(c.input.substr(in.consumed()), c.rest);
  }
}

const ReadStatus ok = ReadStatus::ok;
const ReadStatus none = ReadStatus::no_number;
const ReadStatus end = ReadStatus::end_of_input;
const float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Forms, RealRead,
                         testing::Values(Case{"2.5e1", 25.0f, ok, ""},     //
                                         Case{"-0.5", -0.5f, ok, ""},      //
                                         Case{"3", 3.0f, ok, ""},          //
                                         Case{" \n 3\n", 3.0f, ok, "\n"},  //
                                         Case{".5", 0.5f, ok, ""},         //
                                         Case{"+.5", 0.5f, ok, ""},        //
                                         Case{"-.5x", -0.5f, ok, "x"},     //
                                         Case{"5.", 5.0f, ok, ""},         //
                                         Case{"1.e5", 1e5f, ok, ""},       //
                                         Case{"1E3", 1000.0f, ok, ""},     //
                                         Case{"1e+3", 1000.0f, ok, ""},    //
                                         Case{"1e-3", 0.001f, ok, ""},     //
                                         Case{"0.1", 0.1f, ok, ""},        //
                                         Case{"0.5abc", 0.5f, ok, "abc"},  //
                                         Case{"1.2.3", 1.2f, ok, ".3"},    //
                                         Case{"1e5e5", 1e5f, ok, "e5"},    //
                                         Case{"007.50", 7.5f, ok, ""},     //
                                         Case{"-0", -0.0f, ok, ""},        //
                                         Case{"0", 0.0f, ok, ""},          //
                                         Case{"0e999999", 0.0f, ok, ""},   //
                                         Case{"-0.0e-5", -0.0f, ok, ""},   //
                                         Case{"0x1p3", 0.0f, ok, "x1p3"},  //
                                         Case{"12,5", 12.0f, ok, ",5"}));

// An exponent counts only with a digit in it; the look-ahead stays unread.
INSTANTIATE_TEST_SUITE_P(PartialExponent, RealRead,
                         testing::Values(Case{"1e", 1.0f, ok, "e"},      //
                                         Case{"1e+", 1.0f, ok, "e+"},    //
                                         Case{"1E-x", 1.0f, ok, "E-x"},  //
                                         Case{"2.e ", 2.0f, ok, "e "},   //
                                         Case{"1e+-5", 1.0f, ok, "e+-5"}));

INSTANTIATE_TEST_SUITE_P(NoNumber, RealRead,
                         testing::Values(Case{"", 0, end, ""},           //
                                         Case{"  \t\n", 0, end, ""},     //
                                         Case{".", 0, none, "."},        //
                                         Case{"-.", 0, none, "-."},      //
                                         Case{"+", 0, none, "+"},        //
                                         Case{"-.e5", 0, none, "-.e5"},  //
                                         Case{"e5", 0, none, "e5"},      //
                                         Case{"abc", 0, none, "abc"},    //
                                         Case{"inf", 0, none, "inf"},    //
                                         Case{"-inf", 0, none, "-inf"},  //
                                         Case{"nan", 0, none, "nan"},    //
                                         Case{"infinity", 0, none, "infinity"},
                                         Case{"+-1", 0, none, "+-1"},  //
                                         Case{"\xff", 0, none, "\xff"}));

INSTANTIATE_TEST_SUITE_P(
    Range, RealRead,
    testing::Values(Case{"1e39", inf, ok, ""}, Case{"-1e39", -inf, ok, ""},
                    Case{"3.4028235e38", FLT_MAX, ok, ""},
                    // The halfway point to the next power of two rounds up, to infinity.
                    Case{"3.40282356779733661637539395458142568448e38", inf, ok, ""},
                    Case{"3.40282356779733661637539395458142568447e38", FLT_MAX, ok, ""},
                    Case{"1e100000000000000000000000000000", inf, ok, ""},
                    Case{"1e-46", 0.0f, ok, ""}, Case{"-1e-46", -0.0f, ok, ""},
                    Case{"1.4e-45", std::numeric_limits<float>::denorm_min(), ok, ""},
                    Case{"1.1754943e-38", FLT_MIN, ok, ""},
                    Case{"-1e-100000000000000000000000000", -0.0f, ok, ""}));

// Correct rounding where the decisive digit lies far behind the first ones.
INSTANTIATE_TEST_SUITE_P(
    Rounding, RealRead,
    testing::Values(
        // 2^24 + 1 lies halfway between two floats: ties go to the even one.
        Case{"16777217", 16777216.0f, ok, ""}, Case{"16777219", 16777220.0f, ok, ""},
        // Any non-zero digit after the tie, however far back, rounds up.
        Case{"16777217." + std::string(300, '0') + "1", 16777218.0f, ok, ""},
        Case{"16777217." + std::string(300, '0'), 16777216.0f, ok, ""},
        Case{"0.99999994", 0.99999994f, ok, ""},
        Case{"0." + std::string(400, '0') + "1e401", 1.0f, ok, ""},
        Case{std::string(500, '0') + "3." + std::string(500, '3'), 3.3333333f, ok, ""},
        Case{"1" + std::string(45, '0'), inf, ok, ""},
        Case{"1" + std::string(38, '0') + "e-38", 1.0f, ok, ""}));

TEST(RealReadTerminal, AsksForNoMoreThanItNeeds) {
  test::ScriptSource lines({"0.5\n"});
  console::Input in(lines);
  expect_same(in.read_real().value, 0.5f);
  EXPECT_EQ(lines.reads_past_end, 0);

  test::ScriptSource split({"1", "e", "+", "5\n"});
  console::Input in2(split);
  expect_same(in2.read_real().value, 1e5f);
  EXPECT_EQ(split.reads_past_end, 0);
}

// strtof has the same grammar on text without letters other than e (no inf, nan or hex).
TEST(RealReadOracle, AgreesWithStrtof) {
  std::mt19937 random(54321);
  const std::string alphabet = " \n+-0123456789..eE,";
  for (int round = 0; round < 30000; ++round) {
    std::string input;
    const int length = static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) input += alphabet[random() % alphabet.size()];
    if (round % 4 == 0) {
      for (int i = static_cast<int>(random() % 60); i > 0; --i) input += char('0' + random() % 10);
    }
    char* stop = nullptr;
    const float expected = std::strtof(input.c_str(), &stop);
    const auto taken = static_cast<std::size_t>(stop - input.c_str());

    test::ChunkSource source(input, 1 + random() % 8);
    console::Input in(source);
    const auto r = in.read_real();
    SCOPED_TRACE('"' + input + '"');
    if (taken == 0) {
      EXPECT_NE(r.status, ok);
    } else {
      ASSERT_EQ(r.status, ok);
      EXPECT_EQ(in.consumed(), taken);
      expect_same(r.value, expected);
    }
  }
}

// Random decimal numbers of every size, printed long, against strtof's rounding.
TEST(RealReadOracle, LongDigitStringsRoundLikeStrtof) {
  std::mt19937_64 random(777);
  for (int round = 0; round < 20000; ++round) {
    std::string input = round % 2 ? "-" : "";
    const int whole = static_cast<int>(random() % 50);
    for (int i = 0; i < whole; ++i) input += char('0' + random() % 10);
    input += '.';
    const int fraction = static_cast<int>(random() % 200);
    for (int i = 0; i < fraction; ++i) input += char('0' + random() % 10);
    input += "5e" + std::to_string(static_cast<int>(random() % 100) - 70);
    const float expected = std::strtof(input.c_str(), nullptr);
    test::ChunkSource source(input);
    console::Input in(source);
    const auto r = in.read_real();
    SCOPED_TRACE(input);
    ASSERT_EQ(r.status, ok);
    expect_same(r.value, expected);
    EXPECT_EQ(in.consumed(), input.size());
  }
  // Halfway points between neighbouring floats, written out exactly, and just beside them.
  std::mt19937 bits(99);
  for (int round = 0; round < 3000; ++round) {
    const float low = std::bit_cast<float>(static_cast<std::uint32_t>(bits() % 0x7f000000u));
    const double mid =
        (static_cast<double>(low) + static_cast<double>(std::nextafter(low, inf))) / 2;
    char text[1100];
    std::snprintf(text, sizeof text, "%.1000e", mid);
    test::ChunkSource source(text);
    console::Input in(source);
    const auto r = in.read_real();
    expect_same(r.value, std::strtof(text, nullptr));
  }
}

}  // namespace

namespace {

// Decimals of up to fifteen digits whose nearest double lies exactly halfway between two
// floats, while the decimal itself lies just beside that point: rounding twice, first to
// double and then to float, gets them wrong.
TEST(RealReadRounding, NoDoubleRoundingAtHalfwayPoints) {
  for (const char* text :
       {"5.54664688934281e-06", "5.02730085827352e-06", "8.17802756500896e-05",
        "3.86986698686087e-06", "6.01249524834202e-07", "5.57874796726059e+17"}) {
    SCOPED_TRACE(text);
    const float right = std::strtof(text, nullptr);
    ASSERT_NE(static_cast<float>(std::strtod(text, nullptr)), right) << "not a trap";
    test::ChunkSource source(text);
    console::Input in(source);
    expect_same(in.read_real().value, right);
  }
}

}  // namespace
