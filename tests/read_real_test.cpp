#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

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

const ReadStatus ok = ReadStatus::ok;
const ReadStatus none = ReadStatus::no_number;
const ReadStatus end = ReadStatus::end_of_input;
const float inf = std::numeric_limits<float>::infinity();

class RealRead : public testing::TestWithParam<Case> {};

// Every case in every placement, the buffer edges at every position for short cases, so that
// both the fast path and the long way see each one.
TEST_P(RealRead, ValueStatusAndRest) {
  const Case& c = GetParam();
  for (const test::Placement& place : test::placements) {
    SCOPED_TRACE(place.name);
    const std::string input = std::string(place.before) + c.input + std::string(place.after);
    const std::size_t step = input.size() > 200 ? 37 : 1;
    for (std::size_t chunk = 1; chunk <= input.size() + step; chunk += step) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      test::ChunkSource source(input, chunk);
      console::Input in(source);
      if (!place.before.empty()) {
        ASSERT_EQ(in.read_real().value, 7.0f);
      }
      const auto result = in.read_real();
      EXPECT_EQ(result.status, c.status);
      if (c.status == ReadStatus::ok) {
        expect_same(result.value, c.value);
      }
      // At the end of the input the blank behind is white space taken with the rest.
      const std::string rest = c.status == end ? c.rest : c.rest + std::string(place.after);
      EXPECT_EQ(input.substr(static_cast<std::size_t>(in.consumed())), rest);
    }
  }
}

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
}

// Reads every text in `texts` from one input, in pieces of random sizes, and checks each
// value's bits: most numbers lie in data already buffered, and some are cut by its end.
void expect_read_in_sequence(const std::vector<std::string>& texts,
                             const std::vector<std::uint32_t>& bits, unsigned seed) {
  std::mt19937 random(seed);
  std::string input;
  for (const std::string& text : texts) {
    input += text;
    input += " \n\t\r"[random() % 4];
  }
  test::RandomChunkSource source(input, 1 + random() % 300, random());
  console::Input in(source);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto r = in.read_real();
    ASSERT_EQ(r.status, ok) << texts[i];
    ASSERT_EQ(std::bit_cast<std::uint32_t>(r.value), bits[i]) << texts[i];
  }
  EXPECT_EQ(in.read_real().status, end);
}

// Round trips, with no C library in the oracle: floats all over the range, printed by
// std::to_chars in their shortest forms (general and fixed) and with nine significant
// digits, read back to the same bits.
TEST(RealReadOracle, PrintedFloatsReadBackToTheirBits) {
  std::mt19937 random(4242);
  std::vector<std::string> texts;
  std::vector<std::uint32_t> bits;
  for (auto b = static_cast<std::uint32_t>(random() % 4099); b < 0x7f800000u;
       b += static_cast<std::uint32_t>(1 + random() % 8192)) {
    const std::uint32_t sign = random() % 2 ? 0x80000000u : 0;
    const float value = std::bit_cast<float>(b | sign);
    char text[64];
    std::to_chars_result printed;
    switch (random() % 3) {
      case 0:
        printed = std::to_chars(text, text + sizeof text, value);
        break;
      case 1:
        printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        break;
      default:
        printed = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 8);
    }
    ASSERT_EQ(printed.ec, std::errc{});
    texts.emplace_back(text, printed.ptr);
    bits.push_back(b | sign);
  }
  ASSERT_GT(texts.size(), 400000u);
  expect_read_in_sequence(texts, bits, 1);
}

// Exact halfway points between neighbouring floats, subnormal ties included, written out in
// full, and one more digit above and below each: the tie goes to the float with the even
// last bit, the others to their side. The halfway point of two floats is a double, and
// std::to_chars prints a double's exact decimal.
TEST(RealReadOracle, HalfwayPointsRoundToEvenAndDigitsBesideThemDoNot) {
  std::vector<std::uint32_t> lows;
  for (std::uint32_t b = 0; b < 2048; ++b) lows.push_back(b);
  for (std::uint32_t b = 0x7ff000; b < 0x801000; ++b) lows.push_back(b);
  std::mt19937 random(99);
  for (int i = 0; i < 3000; ++i) lows.push_back(static_cast<std::uint32_t>(random() % 0x7f7fffffu));
  std::vector<std::string> texts;
  std::vector<std::uint32_t> bits;
  for (const std::uint32_t low : lows) {
    const double mid = (static_cast<double>(std::bit_cast<float>(low)) +
                        static_cast<double>(std::bit_cast<float>(low + 1))) /
                       2;
    char text[1200];
    const auto printed =
        std::to_chars(text, text + sizeof text, mid, std::chars_format::scientific, 1100);
    ASSERT_EQ(printed.ec, std::errc{});
    const std::string full(text, printed.ptr);
    const std::size_t e = full.find('e');
    std::string digits = full.substr(0, e);
    const std::string exponent = full.substr(e);
    digits.erase(digits.find_last_not_of('0') + 1);
    std::string below = digits;
    below.back() = static_cast<char>(below.back() - 1);
    const std::uint32_t sign = low % 3 == 0 ? 0x80000000u : 0;
    const std::string minus = sign ? "-" : "";
    texts.push_back(minus + digits + exponent);
    bits.push_back((low % 2 == 0 ? low : low + 1) | sign);
    texts.push_back(minus + digits + "1" + exponent);
    bits.push_back((low + 1) | sign);
    texts.push_back(minus + below + "9" + exponent);
    bits.push_back(low | sign);
  }
  for (std::size_t i = 0; i < texts.size(); i += 97) {
    SCOPED_TRACE(texts[i]);
    test::ChunkSource source(texts[i]);
    console::Input in(source);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(in.read_real().value), bits[i]);
  }
  expect_read_in_sequence(texts, bits, 2);
}

// The table of hard cases that the Windows programs are checked against as well.
TEST(RealReadOracle, HardCases) {
  std::ifstream table(HARD_REALS_PATH);
  ASSERT_TRUE(table) << HARD_REALS_PATH;
  std::vector<std::string> texts;
  std::vector<std::uint32_t> bits;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.find(' ');
    texts.push_back(line.substr(0, blank));
    bits.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(blank + 1), nullptr, 16)));
  }
  ASSERT_GT(texts.size(), 100u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    test::ChunkSource source(texts[i]);
    console::Input in(source);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(in.read_real().value), bits[i]);
    EXPECT_EQ(in.consumed(), texts[i].size());
  }
  expect_read_in_sequence(texts, bits, 3);
}

// Numbers cut by the end of the buffered data: the data ends after each offset in turn. The
// numbers before the cut lie in the buffer, so the fast path meets the cut number; it must
// leave it to the long way. The compiler's own conversion of the literals is the oracle.
TEST(RealReadEdges, NumbersCutByTheEndOfTheBufferedData) {
  const std::string text =
      "0.5 1234567.25 -3.125 7 0.1 2.5e3 1234.5678\n-0.0001 99 1e-3 +3.14159 .25 8.";
  const float expected[] = {0.5f,     1234567.25f, -3.125f, 7.0f,     0.1f,  2500.0f, 1234.5678f,
                            -0.0001f, 99.0f,       0.001f,  3.14159f, 0.25f, 8.0f};
  for (std::size_t cut = 1; cut <= text.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    test::ScriptSource source({text.substr(0, cut), text.substr(cut)});
    console::Input in(source);
    for (const float value : expected) {
      const auto r = in.read_real();
      ASSERT_EQ(r.status, ok);
      expect_same(r.value, value);
    }
    EXPECT_EQ(in.read_real().status, end);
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

namespace {

// Every read rounds to nearest whatever rounding mode the program's caller has set, as
// std::from_chars does: the one-operation path, whose double operations the mode would
// round otherwise, steps aside for it.
TEST(RealReadRounding, ToNearestInEveryRoundingMode) {
  // The nearest float lies above some of them and below others.
  const std::string inputs[] = {"0.1",
                                "-0.1",
                                "0.7",
                                "-0.7",
                                "1.3",
                                "2.2",
                                "3.1415927",
                                "123.456",
                                "0.3333333",
                                "16777217",
                                "1e-5",
                                "9999999.9",
                                "0.000001",
                                "1234567.8",
                                "3.4028235e38",
                                "1.17549435e-38",
                                "0.1000000000000000055511"};
  const auto read_all = [&] {
    std::vector<std::uint32_t> bits;
    for (const std::string& input : inputs) {
      const std::string text = input + "\n";
      test::ChunkSource source(text);
      console::Input in(source);
      const auto read = in.read_real();
      EXPECT_TRUE(read) << input;
      bits.push_back(std::bit_cast<std::uint32_t>(read.value));
    }
    return bits;
  };
  const std::vector<std::uint32_t> nearest = read_all();
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode == FE_UPWARD ? "upward" : mode == FE_DOWNWARD ? "downward" : "toward zero");
    ASSERT_EQ(std::fesetround(mode), 0);
    const std::vector<std::uint32_t> bits = read_all();
    std::fesetround(FE_TONEAREST);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      EXPECT_EQ(bits[i], nearest[i]) << inputs[i];
    }
  }
}

}  // namespace
