/*
 * Checks the exact bytes that console::Output hands to its sink, and that an Input tied to it
 * flushes it before reading. Text is collected in a StringSink in memory. Output holds text back
 * until a flush, so most tests put it in an inner block: its destructor delivers the rest, and
 * only then is the sink read. The buffering, failure and tie tests depend on when text arrives, so
 * they flush by hand or let a read cause it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/input.hpp"
#include "console/output.hpp"
#include "support/memory_streams.hpp"

namespace {

// Takes a plain function pointer, so the lambdas given to it can capture nothing. The inner block
// has to end before the return, or the text would still be in the buffer.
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
  // Placeholders side by side get no separator: "1", "2.000000" and "-3" join to "12.000000-3".
  EXPECT_EQ(written([](console::Output& o) { o.format("%i%f%i", 1, 2.0, -3); }), "12.000000-3");
  EXPECT_EQ(written([](console::Output& o) { o.format("no placeholder"); }), "no placeholder");
}

struct Whole {
  std::int64_t value;
  const char* text;
};

TEST(OutputFormat, WholeNumbers) {
  // The rows step across the 32-bit limits, all passed as 64-bit values. INT64_MIN is the hard
  // one: its magnitude does not fit in std::int64_t, so the digits cannot come from simply
  // negating it.
  const Whole cases[] = {
      {0, "0"},
      {-500, "-500"},
      {7, "7"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
      {std::int64_t{INT32_MAX} + 1, "2147483648"},
      {std::int64_t{UINT32_MAX} + 1, "4294967296"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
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

// A row with values adds them to an empty Total and checks its two words (the carry out of
// the low one); a row without prints the words it gives. No 128-bit type of the compiler
// checks the digits here, so that the same rows hold on a 32-bit target.
struct Totalled {
  std::vector<std::uint64_t> added;
  // High word first: the value is high * 2^64 + low. Adding max twice wraps the low word to max -
  // 1 and carries 1, which is 2^65 - 2.
  console::Total total;
  const char* text;
};

TEST(OutputFormat, TotalsOfTwoWords) {
  const std::uint64_t max = UINT64_MAX;
  const Totalled cases[] = {
      {{}, {0, 0}, "0"},
      {{7}, {0, 7}, "7"},
      {{max}, {0, max}, "18446744073709551615"},
      {{max, 1}, {1, 0}, "18446744073709551616"},
      {{max, max}, {1, max - 1}, "36893488147419103230"},
      {{max, 2, max}, {2, 0}, "36893488147419103232"},
      {{1, max}, {1, 0}, "18446744073709551616"},
      {{max, max, max, 3}, {3, 0}, "55340232221128654848"},
      // Past 2^64, with groups of nine digits that are all zeros or all nines.
      {{}, {1, 1}, "18446744073709551617"},
      {{}, {5, 7766279631452241920u}, "100000000000000000000"},
      {{}, {5421010862, 7886392056514347007u}, "99999999999999999999999999999"},
      {{}, {5421010862, 7886392056514347008u}, "100000000000000000000000000000"},
      {{}, {5421010862427522170u, 687399551400685625u}, "100000000000000000000000000000000012345"},
      {{}, {max, max}, "340282366920938463463374607431768211455"},
  };
  for (const Totalled& c : cases) {
    // A row without values starts from its own words and the loop adds nothing, so only its
    // printed digits are really tested.
    console::Total total = c.added.empty() ? c.total : console::Total{};
    for (const std::uint64_t value : c.added) total.add(value);
    EXPECT_EQ(total.high(), c.total.high()) << c.text;
    EXPECT_EQ(total.low(), c.total.low()) << c.text;
    test::StringSink sink;
    {
      console::Output out(sink);
      out.format("Sum: %i", total);
    }
    EXPECT_EQ(sink.text, std::string("Sum: ") + c.text);
  }
}

struct Real {
  double value;
  const char* text;
};

TEST(OutputFormat, RealNumbersAsPrintfDoes) {
  // 0.0390625 is 5/128, exact in binary, hence a true tie at the sixth decimal. -1e-8 rounds to
  // zero but keeps its sign.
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
    // the newline and the final NUL that makes 322 bytes.
    char expected[400];
    std::snprintf(expected, sizeof expected, "y = %f\n", c.value);
    EXPECT_EQ(sink.text, expected);
    // A null text marks a row too long to spell out, which is compared with snprintf alone.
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
  // With nothing pending, a flush must not call the sink.
  out.flush();
  EXPECT_EQ(sink.writes, 1);
}

TEST(OutputBuffering, LongTextsKeepTheirOrder) {
  test::StringSink sink;
  // Five bytes more than three full buffers, so it cannot be held whole; the short texts before it
  // and "end" after it must still keep their places.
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
    // By count alone "e" would fit (2 + 1 = 3 bytes). It must stay out because an earlier write
    // failed, and so must the long line and whatever the destructor would flush.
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
  // Records what the sink holds at the moment of each call, even one that returns 0 for the end,
  // then gives a single byte, so that Input has to come back for every character.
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
  // The space ends the number, which leaves the end of input for the second read_whole to meet.
  RecordingSource source(sink, "7 ");
  console::Input in(source, &out);
  out.prompt("Enter password: ");
  EXPECT_EQ(in.read_whole().value, 7);
  // An assertion that stops the test, as front() and back() need at least one recorded read.
  ASSERT_FALSE(source.seen.empty());
  EXPECT_EQ(source.seen.front(), "Enter password: ");
  out.prompt("Your selection: ");
  EXPECT_EQ(in.read_whole().status, console::ReadStatus::end_of_input);
  EXPECT_EQ(source.seen.back(), "Enter password: Your selection: ");
}

}  // namespace
