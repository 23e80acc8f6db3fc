/*
 * Checks the text that console::Output produces and the moment at which it reaches its sink, using
 * an in-memory sink that records the bytes and counts the writes. Output holds text back, so most
 * tests put it in an inner block and look at the sink only after that block has ended and the
 * destructor has handed over the rest. The buffering and failure tests call flush themselves to
 * fix the points at which bytes move. The last test ties an Input to an Output and looks at the
 * sink from inside the source's read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/input.hpp"
#include "console/output.hpp"
#include "support/memory_streams.hpp"

namespace {

std::string written(void (*write)(console::Output&)) {
  test::StringSink sink;
  {
    console::Output out(sink);
    write(out);
  }
  return sink.text;
}

TEST(OutputTexts, PromptLineAndFormat) {
  EXPECT_EQ(written([](console::Output& o) { o.prompt("Enter x value: "); }), "Enter x value: ");
  EXPECT_EQ(written([](console::Output& o) { o.line("\nEnd of transaction."); }),
            "\nEnd of transaction.\n");
  EXPECT_EQ(written([](console::Output& o) { o.line(""); }), "\n");
  EXPECT_EQ(written([](console::Output& o) {
              o.format("[OK] Withdraw %i Euros. ", std::int32_t{3000});
              o.format("\nRemaining credit: %i Euros\n", std::int32_t{0});
            }),
            "[OK] Withdraw 3000 Euros. \nRemaining credit: 0 Euros\n");
  // Adjacent placeholders get no separator: "1", "2.000000" and "-3" run together.
  EXPECT_EQ(written([](console::Output& o) { o.format("%i%f%i", 1, 2.0, -3); }), "12.000000-3");
  EXPECT_EQ(written([](console::Output& o) { o.format("no placeholder"); }), "no placeholder");
}

struct Whole {
  console::int128 value;
  const char* text;
};

TEST(OutputFormat, WholeNumbers) {
  const console::int128 two_to_64 = static_cast<console::int128>(UINT64_MAX) + 1;
  __extension__ typedef unsigned __int128 uint128;
  // The shift is done unsigned to reach bit 127; converted to signed this is -2^127, and its
  // complement below is 2^127 - 1, the two ends of the range.
  const auto min128 = static_cast<console::int128>(static_cast<uint128>(1) << 127);
  const Whole cases[] = {
      {0, "0"},
      {-500, "-500"},
      {7, "7"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
      {static_cast<console::int128>(INT32_MAX) + 1, "2147483648"},
      {static_cast<console::int128>(UINT32_MAX) + 1, "4294967296"},
      {two_to_64, "18446744073709551616"},
      {min128, "-170141183460469231731687303715884105728"},
      {~min128, "170141183460469231731687303715884105727"},
  };
  for (const Whole& c : cases) {
    test::StringSink sink;
    {
      console::Output out(sink);
      out.format("%i", c.value);
    }
    EXPECT_EQ(sink.text, c.text);
  }
}

struct Real {
  double value;
  const char* text;
};

TEST(OutputFormat, RealNumbersAsPrintfDoes) {
  // Negative zero keeps its sign, and so does -1e-8, though all its printed digits are zero. A
  // null text leaves snprintf as the only reference.
  const Real cases[] = {
      {0.25, "0.250000"},
      {1, "1.000000"},
      {-1, "-1.000000"},
      {0.0, "0.000000"},
      {-0.0, "-0.000000"},
      {-1e-8, "-0.000000"},
      {0.0390625, "0.039062"},  // a tie goes to the even digit
      {static_cast<double>(0.99999994f * 0.99999994f), "1.000000"},
      {static_cast<double>(0.998001f), "0.998001"},
      {1e10, "10000000000.000000"},
      {1.7976931348623157e308, nullptr},
  };
  for (const Real& c : cases) {
    test::StringSink sink;
    {
      console::Output out(sink);
      out.format("y = %f\n", c.value);
    }
    // The largest double has 309 digits before the point; with "y = ", the point, six decimals,
    // newline and terminator that makes 322 bytes.
    char expected[400];
    std::snprintf(expected, sizeof expected, "y = %f\n", c.value);
    EXPECT_EQ(sink.text, expected);
    if (c.text != nullptr) {
      EXPECT_EQ(sink.text, std::string("y = ") + c.text + "\n");
    }
  }
}

TEST(OutputBuffering, NothingReachesTheSinkBeforeAFlush) {
  test::StringSink sink;
  console::Output out(sink);
  out.prompt("a");
  out.line("b");
  EXPECT_EQ(sink.writes, 0);
  out.flush();
  EXPECT_EQ(sink.text, "ab\n");
  EXPECT_EQ(sink.writes, 1);
  // With nothing pending, a second flush must not call the sink again, so the count stays at 1.
  out.flush();
  EXPECT_EQ(sink.writes, 1);
}

TEST(OutputBuffering, LongTextsKeepTheirOrder) {
  test::StringSink sink;
  // More than three buffers long, so this text can't fit in the buffer whole and must still land
  // between its neighbours.
  const std::string big(3 * console::Output::buffer_size + 5, 'x');
  {
    console::Output out(sink);
    for (int i = 0; i < 3000; ++i) out.prompt("0123456789");
    out.line(big);
    out.prompt("end");
  }
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "0123456789";
  EXPECT_EQ(sink.text, expected + big + "\nend");
}

TEST(OutputFailure, AFailedSinkGetsNothingMore) {
  test::StringSink sink;
  sink.fail_after(3);
  {
    console::Output out(sink);
    out.prompt("ab");
    out.flush();
    out.prompt("cd");
    out.flush();  // fails: would pass 3 bytes
    // This single byte would still fit within the limit of 3 after "ab", so its absence shows that
    // the failure sticks.
    out.prompt("e");
    out.flush();
    out.line(std::string(10000, 'z'));
  }
  EXPECT_EQ(sink.text, "ab");
}

// Input tied to output: what was written is flushed before the input is asked for more.
class RecordingSource final : public console::Source {
 public:
  RecordingSource(test::StringSink& sink, std::string text) : sink_(sink), text_(std::move(text)) {}
  // Records what the sink holds at the moment input is requested, then hands out one byte per
  // call, or 0 once the text is used up.
  std::size_t read(char* buffer, std::size_t size) override {
    seen.push_back(sink_.text);
    if (text_.empty() || size == 0) return 0;
    buffer[0] = text_[0];
    text_.erase(0, 1);
    return 1;
  }
  std::vector<std::string> seen;

 private:
  test::StringSink& sink_;
  std::string text_;
};

TEST(InputTie, PromptIsOutBeforeTheReadWaits) {
  test::StringSink sink;
  console::Output out(sink);
  // The space ends the number, so 7 is complete without reaching the end of input; the second
  // read_whole then finds no digits.
  RecordingSource source(sink, "7 ");
  console::Input in(source, &out);
  out.prompt("Enter password: ");
  EXPECT_EQ(in.read_whole().value, 7);
  ASSERT_FALSE(source.seen.empty());
  EXPECT_EQ(source.seen.front(), "Enter password: ");
  out.prompt("Your selection: ");
  EXPECT_EQ(in.read_whole().status, console::ReadStatus::end_of_input);
  EXPECT_EQ(source.seen.back(), "Enter password: Your selection: ");
}

}  // namespace
