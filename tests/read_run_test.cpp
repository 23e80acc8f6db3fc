#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "console/input.hpp"
#include "run_kernel.hpp"
#include "support/memory_streams.hpp"
#include "support/readings.hpp"

namespace test {

// Found by gtest next to Reading and Totalled, to show a failed comparison.
void PrintTo(const Reading& r, std::ostream* os);
void PrintTo(const Reading& r, std::ostream* os) {
  *os << r.numbers.size() << " numbers, ended " << static_cast<int>(r.end) << " at " << r.consumed
      << (r.ended_early ? ", a run ended early" : "") << (r.overflowed ? ", overflowed" : "");
}
void PrintTo(const Totalled& t, std::ostream* os);
void PrintTo(const Totalled& t, std::ostream* os) {
  *os << "total " << t.total << ", ended " << static_cast<int>(t.end) << " at " << t.consumed;
}

}  // namespace test

namespace {

using console::ReadStatus;
using test::Reading;
using test::Totalled;

Reading read_one_by_one(const std::string& text, std::size_t largest, unsigned seed,
                        std::int32_t stop) {
  test::RandomChunkSource source(text, largest, seed);
  return test::read_one_by_one(source, stop);
}

Reading read_in_runs(const std::string& text, std::size_t largest, unsigned seed, std::int32_t stop,
                     std::size_t capacity = 512) {
  test::RandomChunkSource source(text, largest, seed);
  return test::read_in_runs(source, stop, capacity);
}

Totalled total_one_by_one(const std::string& text, std::size_t largest = SIZE_MAX,
                          unsigned seed = 1) {
  test::RandomChunkSource source(text, largest, seed);
  return test::total_one_by_one(source);
}

Totalled total_in_runs(const std::string& text, std::size_t largest = SIZE_MAX, unsigned seed = 1) {
  test::RandomChunkSource source(text, largest, seed);
  return test::total_in_runs(source);
}

// The kernels that this build has, by name, and "exact", one exact read after the other, which
// every CPU has; a kernel that this CPU cannot run is skipped.
constexpr const char* kernel_names[] = {
#if defined(__x86_64__) || defined(__i386__)
    "avx2", "sse4.1",
#endif
#if defined(__aarch64__)
    "neon",
#endif
    "exact"};

class RunKernel : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!console::detail::choose_run_kernel(GetParam())) {
      GTEST_SKIP() << "this build or CPU has no " << GetParam() << " kernel";
    }
  }
  void TearDown() override {
    const console::detail::RunKernel* kernels;
    console::detail::run_kernels(&kernels);
    console::detail::choose_run_kernel(kernels[0].name);
  }
};

// A text of plain numbers long enough for whole blocks, with `form` placed at `offset`, so
// that each form falls at every position of a block and across block edges.
std::string with_form_at(const std::string& form, std::size_t offset) {
  std::string text;
  int n = 1;
  // Above the stops of the test, so that only the form itself can stop a run.
  while (text.size() < offset) text += std::to_string(n++ % 1000 + 501) + ' ';
  text.resize(offset);
  // A number cut by the resize would run into the form: a blank before it keeps it whole.
  text += ' ' + form + ' ';
  while (text.size() < offset + 300) text += std::to_string(n++ % 977 + 501) + '\n';
  return text + "0\n";
}

// Every form that a whole number can take or that ends a run, and the bytes around them.
const std::string forms[] = {
    // The stop in every form, and what follows it stays unread.
    "0", "00", "+0", "-0", "0x0", "08", "0x", "0X", "-1", "-2147483648", "-0x1", "-08",
    // Other forms of positive numbers.
    "007", "010", "0x1f", "+0x1F", "+010", "+7", "0779", "0x1fg", "0x1f+5",
    // Octal up to an 8 or a 9, which starts a decimal number: one beyond the range, too.
    "078999999999", "0781111111111", "01238",
    // Ten digits and more: the leading digit counted once or not at all.
    "1000000000", "1999999999", "2147483647", "2147483648", "2999999999", "9999999999",
    "+2147483647", "+2147483648", "-2147483649", "99999999999999999999", "12345678", "123456789",
    "1234567890", "99999999", "100000000", "0000000000001", "0x7fffffff", "0x80000000",
    "017777777777", "020000000000", "0x00000000001",
    // Text, signs and glued numbers.
    "12abc", "5-", "1.5", "1+2", "++5", "+-1", "+ 5", "+", "x", "\xff", "1e5", "7\t\r\n\v\f8",
    std::string("4\0"
                "2",
                3),
    // A stop, then a number beyond the range in the same block.
    "9 2147483648", "7 9999999999", "1 123456789 0",
    // Bytes next to digits and blanks, with the top bit set or not.
    "5\x0e"
    "6",
    "7\x08"
    "8",
    "\xb1"
    "2",
    "3\xa0"
    "4",
    "\x89"
    "5",
    "6\x8d",
    "\x2f"
    "1",
    "9\x3a"};

TEST_P(RunKernel, EveryFormAtEveryPositionOfABlock) {
  for (const std::string& form : forms) {
    for (std::size_t offset = 0; offset < 140; ++offset) {
      const std::string text = with_form_at(form, offset);
      for (const std::size_t delivery : {SIZE_MAX, std::size_t{100}}) {
        SCOPED_TRACE(test::visible(form) + " at " + std::to_string(offset) + ", delivered in " +
                     std::to_string(delivery));
        ASSERT_EQ(total_in_runs(text, delivery), total_one_by_one(text, delivery));
        for (const std::int32_t stop : {0, -1, 500}) {
          SCOPED_TRACE("stop " + std::to_string(stop));
          ASSERT_EQ(read_in_runs(text, delivery, 1, stop),
                    read_one_by_one(text, delivery, 1, stop));
        }
      }
    }
  }
}

// Random texts of every form, delivered in pieces of random sizes, against the exact read.
TEST_P(RunKernel, RandomInputsAgreeWithTheExactRead) {
  std::mt19937 random(777);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string separators[] = {" ", "\n", "\r\n", "\t", "  ", " \n\n", "\v", "\f"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t count = 50 + pick(3000);
    const bool plain_only = round % 4 == 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t kind = plain_only ? 0 : pick(40);
      std::string number = std::to_string(1 + random() % 9);
      const std::size_t digits = pick(8);
      for (std::size_t d = 0; d < digits; ++d) number += static_cast<char>('0' + pick(10));
      if (kind == 1) number = "-" + number;
      if (kind == 2) number = "+" + number;
      if (kind == 3) number = "0x" + number;
      if (kind == 4) number = "0" + number;
      if (kind == 5) number += std::string(1 + pick(4), static_cast<char>('0' + pick(10)));
      if (kind == 6 && round % 3 == 0) number += "z";
      if (kind == 7) number = "0";
      if (kind == 8 && round % 3 == 1) number += "+";
      text += number + separators[pick(std::size(separators))];
    }
    if (round % 2 == 0) text += "0\n";
    const std::size_t largest = round % 5 == 0 ? SIZE_MAX : 1 + pick(400);
    const auto seed = static_cast<unsigned>(random());
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(total_in_runs(text, largest, seed), total_one_by_one(text, largest, seed));
    for (const std::int32_t stop : {0, -1, 5, 1000, 999999}) {
      SCOPED_TRACE("stop " + std::to_string(stop));
      ASSERT_EQ(read_in_runs(text, largest, seed, stop),
                read_one_by_one(text, largest, seed, stop));
    }
  }
}

// Rows that a total can get wrong where a value read one by one would not.
TEST_P(RunKernel, TotalsOfHardRuns) {
  struct Row {
    std::string text;
    std::uint64_t total;
    ReadStatus end;
  };
  std::string glued = "1 1+2";
  for (int i = 0; i < 1023; ++i) glued += i % 3 == 0 ? "  1" : " 1";
  const Row rows[] = {
      {"1 0x80000000 5 0", 1, ReadStatus::above_range},
      {"1 020000000000 5 0", 1, ReadStatus::above_range},
      {"1 18446744073709551617 5 0", 1, ReadStatus::above_range},
      {"1 0x1000000000000001 5 0", 1, ReadStatus::above_range},
      {"1 -99999999999 5 0", 1, ReadStatus::below_range},
      {glued + " 0", 1027, ReadStatus::ok},
      {glued, 1027, ReadStatus::end_of_input},
  };
  for (const Row& row : rows) {
    // At every place of a block, with plain numbers before it.
    for (std::size_t offset = 0; offset < 80; ++offset) {
      std::string before;
      std::uint64_t total = 0;
      while (before.size() + 2 <= offset) {
        before += "3 ";
        total += 3;
      }
      if (before.size() < offset) before += ' ';
      const std::string text = before + row.text;
      SCOPED_TRACE(test::visible(row.text) + " at " + std::to_string(offset));
      const Totalled expected = total_one_by_one(text);
      ASSERT_EQ(expected.total, total + row.total);
      ASSERT_EQ(expected.end, row.end);
      ASSERT_EQ(total_in_runs(text), expected);
    }
  }
}

// Long runs past every flush of the sums that a kernel keeps in narrow lanes: of the longest
// numbers, of the shortest, the most a block holds, and of seven nines, which, as blocks start
// after the first number, put a 900 and a 90 of the same group into the same lane of every
// vector, so that those lanes fill fastest.
TEST_P(RunKernel, TotalsPastEveryFlushOfThePartialSums) {
  struct Row {
    std::string number;
    std::uint64_t value;
  };
  for (const Row& row :
       {Row{"999999999 ", 999999999}, Row{"9999999 ", 9999999}, Row{"9 ", 9}, Row{"9\n", 9},
        Row{"2147483647 ", 2147483647}, Row{"99999999\t", 99999999}}) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{100}, std::size_t{20000}}) {
      std::string text;
      for (std::size_t i = 0; i < count; ++i) text += row.number;
      SCOPED_TRACE(test::visible(row.number) + " times " + std::to_string(count));
      const Totalled ended = total_in_runs(text + "0 9");
      EXPECT_EQ(ended.total, row.value * count);
      EXPECT_EQ(ended.end, ReadStatus::ok);
      EXPECT_EQ(ended.consumed, text.size() + 1);
      EXPECT_EQ(total_in_runs(text).total, row.value * count);
    }
  }
}

// A number that one read of the source cuts is one number however the pieces fall: "1" and
// then "0" is ten, not the stop.
TEST_P(RunKernel, NumbersCutByADeliveryAreWhole) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += std::to_string(i % 7 == 0 ? 10 : i * 37 % 1000 + 1) + ' ';
  text += "1000000000 0x1f 010 +20 100 0 77";
  const Totalled expected = total_one_by_one(text);
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    test::ScriptSource pieces({text.substr(0, cut), text.substr(cut)});
    ASSERT_EQ(test::total_in_runs(pieces), expected);
  }
}

// A number in another form among one-digit numbers splits a block into parts, each converted
// on its own; wherever it stands against the end of the room a run is given, nothing is
// written past that room.
TEST_P(RunKernel, NothingIsWrittenPastTheRoomGiven) {
  for (const std::string form : {"01", "0x1", "+1", "1+1", "-0", "12abc"}) {
    for (std::size_t offset = 0; offset < 140; ++offset) {
      std::string text = "9 ";
      while (text.size() < offset) text += "1 ";
      text += form + ' ';
      while (text.size() < offset + 200) text += "1 ";
      text += '0';
      for (std::size_t capacity = 1; capacity <= 70; ++capacity) {
        SCOPED_TRACE(form + " at " + std::to_string(offset) + ", room for " +
                     std::to_string(capacity));
        const Reading runs = read_in_runs(text, SIZE_MAX, 1, 0, capacity);
        ASSERT_FALSE(runs.overflowed);
        ASSERT_EQ(runs, read_one_by_one(text, SIZE_MAX, 1, 0));
      }
    }
  }
}

// Each run stops short of a full buffer of values, and whatever the capacity, nothing is
// lost between runs.
TEST_P(RunKernel, CapacityNeverOverflows) {
  // Numbers of one and two digits, and of one digit only: a block of 64 bytes then holds 32
  // numbers, as many as a run with room for exactly 32 may take.
  std::string mixed, single;
  for (int i = 1; i <= 20000; ++i) {
    mixed += std::to_string(i % 90 + 1) + ' ';
    single += std::to_string(i % 9 + 1) + ' ';
  }
  for (std::string text : {mixed, single}) {
    text += "0 ";
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{31}, std::size_t{32},
                                       std::size_t{33}, std::size_t{100}, std::size_t{4096}}) {
      SCOPED_TRACE(capacity);
      EXPECT_EQ(read_in_runs(text, SIZE_MAX, 1, 0, capacity),
                read_one_by_one(text, SIZE_MAX, 1, 0));
    }
  }
}

// At a terminal, where each read of the source gives a line, a run asks for the next line
// only when it needs more numbers, and for none after the one that stops it.
TEST_P(RunKernel, AsksForNoMoreThanItNeeds) {
  std::string first_line;
  for (int i = 1; i <= 40; ++i) first_line += std::to_string(i) + ' ';
  {
    test::ScriptSource lines({first_line + "\n", "5 0 7\n", "99\n"});
    console::Input in(lines);
    std::int32_t values[512];
    const auto run = in.read_whole_run(values, std::size(values), 0);
    EXPECT_TRUE(run.stopped);
    ASSERT_EQ(run.count, 42u);
    EXPECT_EQ(values[40], 5);
    EXPECT_EQ(values[41], 0);
    EXPECT_EQ(lines.reads, 2);
    EXPECT_EQ(in.read_whole().value, 7);
  }
  for (const std::string& line : {std::string("5 0\n"), first_line + "0\n"}) {
    SCOPED_TRACE(line);
    test::ScriptSource lines({line, "7\n"});
    console::Input in(lines);
    const auto run = in.read_positive_total();
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.total, line.size() < 10 ? 5u : 820u);
    EXPECT_EQ(lines.reads, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RunKernel, testing::ValuesIn(kernel_names),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name == "sse4.1" ? std::string("sse41") : name;
                         });

TEST(RunKernelChoice, TheBestOfThisCpuByDefault) {
  const console::detail::RunKernel* kernels;
  const std::size_t count = console::detail::run_kernels(&kernels);
  ASSERT_GE(count, 1u);
  EXPECT_STREQ(kernels[count - 1].name, "exact");
  EXPECT_EQ(kernels[count - 1].scan_total, nullptr);
  EXPECT_STREQ(console::detail::run_kernel().name, kernels[0].name);
  for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(kernels[i].supported()) << kernels[i].name;
  EXPECT_FALSE(console::detail::choose_run_kernel("no such"));
}

}  // namespace
