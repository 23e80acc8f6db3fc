/*
 * Checks how console::Input::read_whole turns text into 32-bit integers: the status, the value and
 * how many bytes it takes. A test builds a source that hands out bytes in chosen pieces, puts an
 * Input on top and then reads from it. A table of cases runs through one parameterized body; the
 * other tests cover sequences of reads, requests to the source, cut numbers, random text,
 * agreement with strtol and huge numbers. Reads on one Input share its position, so the order of
 * calls matters and one misread shifts those after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/input.hpp"
#include "support/memory_streams.hpp"

namespace {

using console::ReadStatus;

// One row of the tables. The rest is given without the text a placement adds behind the input; the
// test body works that part out.
struct Case {
  std::string input;
  // Compared only when the status is ok; the other rows hold 0 here, which is not checked.
  std::int32_t value;
  ReadStatus status;
  std::string rest;  // what the read leaves unread
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the same namespace as Case. Without it a failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << test::visible(c.input);
}

const ReadStatus ok = ReadStatus::ok;
const ReadStatus none = ReadStatus::no_number;
const ReadStatus end = ReadStatus::end_of_input;
const ReadStatus above = ReadStatus::above_range;
const ReadStatus below = ReadStatus::below_range;

class WholeRead : public testing::TestWithParam<Case> {};

// Every case is read in every placement through every chunk size, so each buffer edge falls
// at every position, on the fast path as on the long way.
TEST_P(WholeRead, ValueStatusAndRest) {
  const Case& c = GetParam();
  for (const test::Placement& place : test::placements) {
    SCOPED_TRACE(place.name);
    const std::string input = std::string(place.before) + c.input + std::string(place.after);
    // Runs from single bytes up to one more than the whole text, so the last round offers
    // everything in one piece. The + 1 also gives an empty input one round.
    for (std::size_t chunk = 1; chunk <= input.size() + 1; ++chunk) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      test::ChunkSource source(input, chunk);
      console::Input in(source);
      // A placement with text in front puts the number 7 there. It is read first, and ASSERT stops
      // the case if that fails, since the read under test would then start at the wrong place.
      if (!place.before.empty()) {
        ASSERT_EQ(in.read_whole().value, 7);
      }
      const auto result = in.read_whole();
      EXPECT_EQ(result.status, c.status);
      if (c.status == ReadStatus::ok) {
        EXPECT_EQ(result.value, c.value);
      }
      // At the end of the input the blank behind is white space taken with the rest.
      const std::string rest = c.status == end ? c.rest : c.rest + std::string(place.after);
      // consumed() counts from the start of the input, including any text in front, so the
      // remaining suffix is what was left unread. For a bare "12abc" it is 2 and the suffix is
      // "abc".
      EXPECT_EQ(input.substr(static_cast<std::size_t>(in.consumed())), rest);
    }
  }
}

// A number ends at the first character that cannot continue it, and that character stays unread,
// be it a letter, a blank or a point. The row with many zeros shows that the length of the text
// does not decide the range.
INSTANTIATE_TEST_SUITE_P(Decimal, WholeRead,
                         testing::Values(Case{"  42\n", 42, ok, "\n"},  //
                                         Case{"+5", 5, ok, ""},         //
                                         Case{"-7", -7, ok, ""},        //
                                         Case{"0", 0, ok, ""},          //
                                         Case{"-0", 0, ok, ""},         //
                                         Case{"12abc", 12, ok, "abc"},  //
                                         Case{"12 34", 12, ok, " 34"},  //
                                         Case{"1.5", 1, ok, ".5"},      //
                                         Case{"\t\n\v\f\r 3", 3, ok, ""},
                                         Case{"2147483647", INT32_MAX, ok, ""},
                                         Case{"-2147483648", INT32_MIN, ok, ""},
                                         Case{"0000000000000000000000000000000001", 1, ok, ""}));

// A leading 0 means octal and 0x means hexadecimal, after an optional sign. In "08" the 8 is no
// octal digit, so the value is 0 and "8" stays. An x counts only if a hexadecimal digit follows:
// "0xg" gives 0 and leaves "xg", so the reader must look past the x before taking it.
INSTANTIATE_TEST_SUITE_P(Prefixes, WholeRead,
                         testing::Values(Case{"007", 7, ok, ""},      //
                                         Case{"010", 8, ok, ""},      //
                                         Case{"08", 0, ok, "8"},      //
                                         Case{"09", 0, ok, "9"},      //
                                         Case{"0x10", 16, ok, ""},    //
                                         Case{"0X1f", 31, ok, ""},    //
                                         Case{"0x1A", 26, ok, ""},    //
                                         Case{"-0x10", -16, ok, ""},  //
                                         Case{"+0x10", 16, ok, ""},   //
                                         Case{"0x", 0, ok, "x"},      //
                                         Case{"0xg", 0, ok, "xg"},    //
                                         Case{"0X ", 0, ok, "X "},    //
                                         Case{"-0x", 0, ok, "x"},     //
                                         Case{"0x0x1", 0, ok, "x1"},  //
                                         Case{"0xfg", 15, ok, "g"},   //
                                         Case{"0x7fffffff", INT32_MAX, ok, ""},
                                         Case{"-0x80000000", INT32_MIN, ok, ""},
                                         Case{"017777777777", INT32_MAX, ok, ""},
                                         Case{"-020000000000", INT32_MIN, ok, ""}));

// A number out of range is still taken to its last digit, so the next read starts behind it and
// not in its middle. Some rows would look valid if the value wrapped: 4294967296 is 2 to the power
// 32 and would become 0 in 32 bits, and the long hexadecimal row has 64 zero bits at its low end.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, WholeRead,
    testing::Values(Case{"2147483648", 0, above, ""}, Case{"-2147483649", 0, below, ""},
                    Case{"0x80000000", 0, above, ""}, Case{"0xFFFFFFFF", 0, above, ""},
                    Case{"-0x80000001", 0, below, ""}, Case{"020000000000", 0, above, ""},
                    Case{"4294967296", 0, above, ""},
                    Case{"99999999999999999999999 5", 0, above, " 5"},
                    Case{"-99999999999999999999999x", 0, below, "x"},
                    Case{"0x10000000000000000000000", 0, above, ""}));

// With no number nothing is taken, not even the blanks in front: "  abc" stays whole. Input that
// is empty or all blank gives the end status instead, and its blanks are taken. The literals are
// split because "\x801" would be read as one hexadecimal escape and "\05" as one octal escape; the
// explicit length 2 keeps the NUL in the string.
INSTANTIATE_TEST_SUITE_P(NoNumber, WholeRead,
                         testing::Values(Case{"", 0, end, ""},           //
                                         Case{" \n\t ", 0, end, ""},     //
                                         Case{"abc", 0, none, "abc"},    //
                                         Case{"  abc", 0, none, "abc"},  //
                                         Case{"+", 0, none, "+"},        //
                                         Case{"-", 0, none, "-"},        //
                                         Case{"+-1", 0, none, "+-1"},    //
                                         Case{"- 1", 0, none, "- 1"},    //
                                         Case{"x10", 0, none, "x10"},    //
                                         Case{".5", 0, none, ".5"},      //
                                         Case{"\x80"
                                              "1",
                                              0, none,
                                              "\x80"
                                              "1"},
                                         Case{std::string("\0"
                                                          "5",
                                                          2),
                                              0, none,
                                              std::string("\0"
                                                          "5",
                                                          2)},
                                         Case{"\xef\xbc\x91", 0, none, "\xef\xbc\x91"}));

// A NUL byte in the data is a character like any other: it stops a number and is no space.
TEST(WholeReadNul, EmbeddedNulStopsTheNumber) {
  // The length 5 is needed because the constructor would otherwise stop at the NUL. The split
  // keeps "\034" from becoming a single octal escape.
  const std::string input(
      "12\0"
      "34",
      5);
  test::ChunkSource source(input);
  console::Input in(source);
  EXPECT_EQ(in.read_whole(), (console::ReadResult<std::int32_t>{12, ok}));
  EXPECT_EQ(in.consumed(), 2u);
  // The NUL is now the next character. It is not skipped like a blank, so the read fails and the
  // position stays at 2.
  EXPECT_EQ(in.read_whole().status, none);
  EXPECT_EQ(in.consumed(), 2u);
}

TEST(WholeReadSequence, ReadsFollowEachOther) {
  test::ChunkSource source("3 4\n-0x10\t010 12abc");
  console::Input in(source);
  for (const std::int32_t expected : {3, 4, -16, 8, 12}) {
    const auto r = in.read_whole();
    // ASSERT ends the test at the first failed read, as the expected values no longer line up
    // after it.
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value, expected);
  }
  // The failed read takes nothing, so the next one meets the same text.
  EXPECT_EQ(in.read_whole().status, none);
  EXPECT_EQ(in.read_whole().status, none);
  // The five numbers and the four separators between them make 16 characters; "abc" is not
  // counted.
  EXPECT_EQ(in.consumed(), 16u);
}

// As on a terminal, where each read of the source gives one line: a read returns as soon as its
// number is complete and never asks the source for more than that.
TEST(WholeReadTerminal, AsksForNoMoreThanItNeeds) {
  // The newline already shows that 12 is complete, so a second request would make a user wait at a
  // terminal.
  test::ScriptSource lines({"12\n"});
  console::Input in(lines);
  EXPECT_EQ(in.read_whole().value, 12);
  EXPECT_EQ(lines.reads_past_end, 0);

  // After each of the first four pieces the number is still missing or may go on, so the reader
  // has to ask again. The newline in the last piece settles it at -0x1f, which is -31.
  test::ScriptSource split({"  ", "-", "0", "x", "1f\n"});
  console::Input in2(split);
  EXPECT_EQ(in2.read_whole().value, -31);
  EXPECT_EQ(split.reads_past_end, 0);
}

TEST(WholeReadTerminal, EndOfInputIsFinal) {
  // No newline follows the 5, so the first read must ask once more to learn that the number is
  // over. That answer has to be remembered: the count is still 1 after two further reads.
  test::ScriptSource lines({"5"});
  console::Input in(lines);
  EXPECT_EQ(in.read_whole().value, 5);
  EXPECT_EQ(in.read_whole().status, end);
  EXPECT_EQ(in.read_whole().status, end);
  EXPECT_EQ(lines.reads_past_end, 1);
}

// Numbers cut by the end of the buffered data: the data ends after each offset in turn, and
// the rest comes with the next read of the source. The numbers before the cut lie in the
// buffer, so the fast path meets the cut number; it must leave it to the long way.
TEST(WholeReadEdges, NumbersCutByTheEndOfTheBufferedData) {
  const std::string text = "5 1234567 89 7654321\n12345678 42 0x1f -3 +17 2147483647 9";
  const std::int32_t expected[] = {5, 1234567, 89, 7654321, 12345678, 42, 31, -3, 17, INT32_MAX, 9};
  // Starting at 1 keeps the first piece from being empty. At text.size() the second piece is the
  // empty string, which substr allows. The final 9 has nothing behind it, so it is ended by the
  // end of the input.
  for (std::size_t cut = 1; cut <= text.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    test::ScriptSource source({text.substr(0, cut), text.substr(cut)});
    console::Input in(source);
    for (const std::int32_t value : expected) {
      const auto r = in.read_whole();
      ASSERT_EQ(r.status, ok);
      EXPECT_EQ(r.value, value);
    }
    EXPECT_EQ(in.read_whole().status, end);
  }
}

// Many numbers in one input, delivered in pieces of random sizes: mostly the short decimal
// numbers of the fast path, with every other form among them. The values are known from the
// generation, so nothing here rests on the C library.
TEST(WholeReadEdges, ManyReadsWithRandomDelivery) {
  // The fixed seed makes a failing number come back on the next run.
  std::mt19937 random(2024);
  const auto under = [&](unsigned n) { return static_cast<std::int64_t>(random() % n); };
  for (int round = 0; round < 40; ++round) {
    std::string text;
    std::vector<std::int32_t> values;
    for (int i = 0; i < 3000; ++i) {
      // Drawing the digit count first makes short numbers common; a uniform draw over the whole
      // range would give nearly only nine and ten digits.
      const std::int64_t digits = 1 + under(10);
      std::int64_t value = under(10);
      for (std::int64_t d = 1; d < digits; ++d) value = value * 10 + under(10);
      // Ten digits can reach 9999999999, which fits the 64-bit value but not the result, so it is
      // cut to 2147483647. INT32_MIN therefore never occurs here.
      value = std::min<std::int64_t>(value, INT32_MAX);
      char formatted[32];
      // Half of the draws go to plain decimal, the rest evenly to the four other forms. A value of
      // 0 also yields "-0" and "00", which both read as 0.
      switch (random() % 8) {
        case 0:
          std::snprintf(formatted, sizeof formatted, "-%lld", static_cast<long long>(value));
          // Negated only after formatting, because the format string already writes the minus
          // sign.
          value = -value;
          break;
        case 1:
          std::snprintf(formatted, sizeof formatted, "+%lld", static_cast<long long>(value));
          break;
        case 2:
          std::snprintf(formatted, sizeof formatted, "0x%llx", static_cast<long long>(value));
          break;
        case 3:
          std::snprintf(formatted, sizeof formatted, "0%llo", static_cast<long long>(value));
          break;
        default:
          std::snprintf(formatted, sizeof formatted, "%lld", static_cast<long long>(value));
      }
      text += formatted;
      // Picks one of the four blanks by index. Each number needs at least one behind it, or it
      // would run into the next.
      text += " \n\t\r"[random() % 4];
      if (random() % 5 == 0) text += "\r\n";
      values.push_back(static_cast<std::int32_t>(value));
    }
    test::RandomChunkSource source(text, 1 + random() % 200, random());
    console::Input in(source);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto r = in.read_whole();
      ASSERT_EQ(r.status, ok) << "number " << i << " of round " << round;
      ASSERT_EQ(r.value, values[i]) << "number " << i << " of round " << round;
    }
    // The text ends in white space, so this read has only blanks to take before it meets the end.
    EXPECT_EQ(in.read_whole().status, end);
  }
}

// strtol with base 0 has the same grammar; only the range differs (long, not 32 bits).
TEST(WholeReadOracle, AgreesWithStrtol) {
  std::mt19937 random(12345);
  // Few characters, nearly all with a meaning in the grammar, so that odd mixes of signs, prefixes
  // and digits come up often. There is no NUL, at which strtol would stop.
  const std::string alphabet = " \t\n+-0123456789abcdefxX.";
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    const int length = static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) input += alphabet[random() % alphabet.size()];
    // Up to 11 nines behind every third input push many values past 32 bits.
    if (round % 3 == 0) input += std::string(random() % 12, '9');

    // strtol sets errno on a range error but never clears it, so an old ERANGE would be taken for
    // a new one.
    errno = 0;
    char* stop = nullptr;
    const long expected = std::strtol(input.c_str(), &stop, 0);
    const bool range_error = errno == ERANGE;
    const auto taken = static_cast<std::size_t>(stop - input.c_str());

    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, input.size() + 1}) {
      test::ChunkSource source(input, chunk);
      console::Input in(source);
      const auto r = in.read_whole();
      SCOPED_TRACE('"' + input + '"');
      // strtol reports nothing taken both for blank input and for text without a number; the
      // reader tells the two apart. The position is not compared here, since the reader does take
      // the blanks of an all-blank input.
      if (taken == 0) {
        EXPECT_TRUE(r.status == none || r.status == end);
        const bool blank = input.find_first_not_of(" \t\n") == std::string::npos;
        EXPECT_EQ(r.status == end, blank);
      } else {
        EXPECT_EQ(in.consumed(), taken);
        // On a range error strtol returns LONG_MAX or LONG_MIN, so the sign gives the side. Where
        // long has 32 bits only errno can show the error; where it has 64, 99999999999 is
        // converted without one and the comparison with INT32_MAX finds it.
        if (range_error || expected > INT32_MAX) {
          EXPECT_EQ(r.status, expected > 0 ? above : below);
        } else if (expected < INT32_MIN) {
          EXPECT_EQ(r.status, below);
        } else {
          EXPECT_EQ(r.status, ok);
          EXPECT_EQ(r.value, expected);
        }
      }
    }
  }
}

// Produces one first character, then a given count of one digit, then a newline, and makes them on
// demand so that no huge string is held in memory.
class CountingDigits final : public console::Source {
 public:
  CountingDigits(char first, char digit, std::uint64_t count)
      : first_(first), digit_(digit), left_(count) {}
  // The members carry the progress from call to call, as the text spans many buffers. With room
  // for 4 bytes and a count of 3, the first call gives the first character and three digits, the
  // second the newline, and the third returns 0 for the end.
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t n = 0;
    if (!started_) {
      started_ = true;
      buffer[n++] = first_;
    }
    while (n < size && left_ != 0) {
      buffer[n++] = digit_;
      --left_;
    }
    // Room left here means the digits are used up; if the buffer is full, the newline waits for
    // the next call.
    if (n < size && !ended_) {
      ended_ = true;
      buffer[n++] = '\n';
    }
    return n;
  }

 private:
  char first_, digit_;
  // Digits still to be given, not counting the first character.
  std::uint64_t left_;
  bool started_ = false, ended_ = false;
};

// Millions of digits go through the fixed buffer: all are taken, and none wraps the value.
TEST(WholeReadHuge, TakesEveryDigitOfAHugeNumber) {
  constexpr std::uint64_t digits = 30'000'000;
  CountingDigits nines('9', '9', digits);
  console::Input in(nines);
  EXPECT_EQ(in.read_whole().status, above);
  // The first nine comes on top of the count, hence + 1; the newline behind the number stays
  // unread.
  EXPECT_EQ(in.consumed(), digits + 1);

  // Here the extra character is the sign. The value stays 0 throughout, so this number is in range
  // however long it is.
  CountingDigits zeros('-', '0', digits);
  console::Input in2(zeros);
  const auto r = in2.read_whole();
  EXPECT_EQ(r.status, ok);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(in2.consumed(), digits + 1);
}

}  // namespace
