#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/input.hpp"
#include "run_kernel.hpp"
#include "support/memory_streams.hpp"
#include "support/readings.hpp"

namespace test {

// Found by gtest next to Totalled, to show a failed comparison.
void PrintTo(const Totalled& t, std::ostream* os);
void PrintTo(const Totalled& t, std::ostream* os) {
  *os << "total " << t.total << ", ended " << static_cast<int>(t.end) << " at " << t.consumed;
}

}  // namespace test

namespace {

using console::ReadStatus;
using test::Totalled;

Totalled total_one_by_one(const std::string& text, std::size_t largest = SIZE_MAX,
                          unsigned seed = 1) {
  test::RandomChunkSource source(text, largest, seed);
  return test::total_one_by_one(source);
}

Totalled total_in_runs(const std::string& text, std::size_t largest = SIZE_MAX, unsigned seed = 1,
                       test::Reads reads = test::Reads::may_wait) {
  test::RandomChunkSource source(text, largest, seed, reads);
  return test::total_in_runs(source);
}

// The kernels that this CPU runs, best first, ending in "exact", one exact read after the
// other: a kernel that the build has and the CPU lacks has no rows (RunKernelChoice names
// those that ran).
std::vector<const char*> kernels_of_this_cpu() {
  const console::detail::RunKernel* kernels;
  const std::size_t count = console::detail::run_kernels(&kernels);
  std::vector<const char*> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(kernels[i].name);
  return names;
}

class RunKernel : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_TRUE(console::detail::choose_run_kernel(GetParam())); }
  void TearDown() override {
    const console::detail::RunKernel* kernels;
    console::detail::run_kernels(&kernels);
    console::detail::choose_run_kernel(kernels[0].name);
  }
  const console::detail::RunKernel& kernel() const { return console::detail::run_kernel(); }
};

// A text of plain numbers long enough for whole blocks, with `form` placed at `offset`, so
// that each form falls at every position of a block and across block edges; after it more
// numbers and a stop, or, `at_the_end`, nothing.
std::string with_form_at(const std::string& form, std::size_t offset, bool at_the_end = false) {
  std::string text;
  int n = 1;
  // Above the stops of the test, so that only the form itself can stop a run.
  while (text.size() < offset) text += std::to_string(n++ % 1000 + 501) + ' ';
  text.resize(offset);
  // A number cut by the resize would run into the form: a blank before it keeps it whole.
  text += ' ' + form;
  if (at_the_end) return text;
  text += ' ';
  while (text.size() < offset + 300) text += std::to_string(n++ % 977 + 501) + '\n';
  return text + "0\n";
}

std::string to_base(std::uint64_t value, unsigned base) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[value % base]);
    value /= base;
  } while (value != 0);
  return digits;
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
    "017777777777", "020000000000", "0x00000000001", "00017", "0x0000001F", "0X0000001f",
    // Longer than a window, leading zeros and all: taken whole by the exact blocks.
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000017",
    "0x00000000000000000000000000000000000000000000000000000000000000000000000000000000001f",
    // Words of 16 digits after the prefix, the most one converter takes, and of 17.
    "00000017777777777", "000000000000000017", "0x000000007fffffff", "0x0000000000000001f",
    "00000000000000011", "0x00000000000000011",
    // Octal and hexadecimal glued to the byte below '0' and the one above '9' or 'f', and a
    // prefix with nothing or text behind it.
    "01/", "07/", "0x1/", "0xf/", "017:", "0x9:", "0xfg", "0x/", "0xz", "0x 5",
    // Text, signs and glued numbers.
    "12abc", "12ABC", "5X", "7x", "3F", "5-", "1.5", "1+2", "++5", "+-1", "+ 5", "+", "x", "\xff",
    "1e5", "7\t\r\n\v\f8",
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

// The forms above, and the edges of the kernels' own reads: ten-digit numbers on each side of
// each comparison of the range check, and octal and hexadecimal numbers of every length from
// 1 to 12 digits, at the range's edge and one past it, in either case, with leading zeros,
// and glued to what ends them otherwise.
std::vector<std::string> all_forms() {
  std::vector<std::string> all(std::begin(forms), std::end(forms));
  // Ten digits and eleven, on both sides of each shortcut of the range check.
  for (const char* ten :
       {"2000000000", "2147483600",  "2147483599",  "2147483700",  "2147484000",
        "2147483639", "2147483650",  "1000000001",  "2147483646",  "1999999999",
        "2099999999", "2139999999",  "2140000000",  "2199999999",  "3000000000",
        "9999999999", "10000000000", "20000000000", "21000000000", "02147483647"}) {
    all.push_back(ten);
  }
  for (std::size_t length = 1; length <= 12; ++length) {
    const std::string zeros(length > 8 ? length - 8 : 0, '0');
    std::vector<std::string> numbers = {
        "0x" + std::string(length, 'f'),      "0X" + std::string(length, 'F'),
        "0x1" + std::string(length - 1, '0'), "0" + std::string(length, '7'),
        "01" + std::string(length - 1, '0'),  "0x" + std::string(length, '9'),
        "0xa" + std::string(length - 1, 'B')};
    if (length >= 8) {
      numbers.push_back("0x" + zeros + "7fffffff");
      numbers.push_back("0X" + zeros + "80000000");
    }
    if (length >= 11) {
      numbers.push_back("0" + std::string(length - 11, '0') + "17777777777");
      numbers.push_back("0" + std::string(length - 11, '0') + "20000000000");
    }
    for (const std::string& number : numbers) {
      all.push_back(number);
      all.push_back(number + "z");
      all.push_back(number + (number[1] == 'x' || number[1] == 'X' ? "g" : "8"));
    }
  }
  return all;
}

TEST_P(RunKernel, EveryFormAtEveryPositionOfABlock) {
  for (const std::string& form : all_forms()) {
    for (std::size_t offset = 0; offset < 144; ++offset) {
      for (const bool at_the_end : {false, true}) {
        const std::string text = with_form_at(form, offset, at_the_end);
        for (const std::size_t delivery : {SIZE_MAX, std::size_t{100}, std::size_t{81}}) {
          SCOPED_TRACE(test::visible(form) + " at " + std::to_string(offset) +
                       (at_the_end ? ", the data's end" : "") + ", delivered in " +
                       std::to_string(delivery));
          ASSERT_EQ(total_in_runs(text, delivery), total_one_by_one(text, delivery));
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
  for (int round = 0; round < 1200; ++round) {
    std::string text;
    const std::size_t count = 50 + pick(3000);
    const bool plain_only = round % 4 == 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t kind = plain_only ? pick(2) * 5 : pick(40);
      std::string number = std::to_string(1 + random() % 9);
      const std::size_t digits = pick(8);
      for (std::size_t d = 0; d < digits; ++d) number += static_cast<char>('0' + pick(10));
      if (kind == 1) number = "-" + number;
      if (kind == 2) number = "+" + number;
      if (kind == 3) number = (pick(2) ? "0x" : "0X") + to_base(random() >> pick(32), 16);
      if (kind == 4) number = "0" + to_base(random() >> pick(32), 8);
      if (kind == 5) number += std::string(1 + pick(2), static_cast<char>('0' + pick(10)));
      if (kind == 6 && round % 3 == 0) number += "z";
      if (kind == 7) number = "0";
      if (kind == 8 && round % 3 == 1) number += "+";
      if (kind == 9) number = std::to_string(2147483600 + pick(100));
      if (kind == 10) number = std::to_string(1000000000 + random() % 1200000000);
      if (kind == 10 && pick(8) == 0) number += static_cast<char>('0' + pick(10));
      text += number + separators[pick(std::size(separators))];
    }
    if (round % 2 == 0) text += "0\n";
    const std::size_t largest = round % 5 == 0 ? SIZE_MAX : 1 + pick(400);
    const auto seed = static_cast<unsigned>(random());
    SCOPED_TRACE("round " + std::to_string(round));
    const Totalled expected = total_one_by_one(text, largest, seed);
    ASSERT_EQ(total_in_runs(text, largest, seed), expected);
    // From a file, the same pieces and the same totals, the buffer read on before it runs dry.
    ASSERT_EQ(total_in_runs(text, largest, seed, test::Reads::never_wait), expected);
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

// At a terminal, where each read of the source gives a line, a run asks for the next line
// only when it needs more numbers, and for none after the one that stops it.
TEST_P(RunKernel, AsksForNoMoreThanItNeeds) {
  std::string first_line;
  for (int i = 1; i <= 40; ++i) first_line += std::to_string(i) + ' ';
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

INSTANTIATE_TEST_SUITE_P(Kernels, RunKernel, testing::ValuesIn(kernels_of_this_cpu()),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name == "sse4.1" ? std::string("sse41") : name;
                         });

// Data that ends right before a page that cannot be read, so that a kernel that reads at or
// past the end of its data is stopped by the system: plain numbers of one to ten digits in
// range, and numbers of every form, at every length of the last block and its look-ahead.
// On plain numbers a kernel takes every block whose look-ahead it can read: what it leaves
// is less than that window and one number, so that a kernel that stops early (a ten-digit
// number near a block's end left to the exact read, say) shows here, though its total would
// be right.
class RunKernelBounds : public RunKernel {};

TEST_P(RunKernelBounds, ReadsNothingPastTheEndAndStopsOnlyNearIt) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapping =
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  char* const fence = static_cast<char*>(mapping) + page;
  ASSERT_EQ(mprotect(fence, page, PROT_NONE), 0);
  std::mt19937 random(31);
  constexpr std::size_t window = console::detail::block + console::detail::look_ahead;
  for (const bool plain : {true, false}) {
    for (int round = 0; round < 8; ++round) {
      std::string text;
      while (text.size() < 4 * window) {
        const auto length = static_cast<unsigned>(random() % 10) + 1;
        std::string number = std::to_string(random() % 9 + 1);
        while (number.size() < length) number += static_cast<char>('0' + random() % 10);
        if (length == 10 && number > "2147483647") number[0] = '1';
        if (!plain && random() % 4 == 0) {
          const char* const others[] = {"0x1F",       "+5",        "017",
                                        "0X7fffffff", "012345670", "0x80000000"};
          number = others[random() % std::size(others)];
        }
        text += number + (random() % 3 == 0 ? "\n" : " ");
      }
      for (std::size_t size = window - 1; size <= 3 * window; ++size) {
        // The same numbers, ending at the fence; a number that the cut splits is blanked out,
        // so that no leading zero makes it another form.
        std::string data = text.substr(text.size() - size);
        for (std::size_t i = 0; i < size && data[i] != ' ' && data[i] != '\n'; ++i) data[i] = ' ';
        char* const p = fence - size;
        std::memcpy(p, data.data(), size);
        for (const bool more : {false, true}) {
          SCOPED_TRACE((plain ? "plain, " : "every form, ") + std::to_string(size) + " bytes" +
                       (more ? ", more to come" : ""));
          const console::detail::TotalScan got = scan(p, fence, more);
          ASSERT_GE(got.taken_end, p);
          ASSERT_LE(got.taken_end, fence);
          // A kernel may stop right after a plus sign, whose number it leaves to the exact read.
          std::string taken(static_cast<const char*>(p), got.taken_end);
          if (!taken.empty() && taken.back() == '+') taken.pop_back();
          const Totalled expected = total_one_by_one(taken);
          ASSERT_EQ(got.total, expected.total);
          ASSERT_EQ(expected.end, ReadStatus::end_of_input);
          // With more to come, it leaves less than a chunk needs.
          if (plain) {
            ASSERT_LT(static_cast<std::size_t>(fence - got.taken_end),
                      more ? console::detail::chunk_room : window + 10);
          }
        }
      }
    }
  }
  munmap(mapping, 2 * page);
}

// Forms and where a kernel stops at them: before the forms that it leaves to the exact read
// (right after a plus sign before one), and nowhere near the forms that it reads itself,
// whose totals alone would not show a kernel that leaves them. `read` says which chunk reads
// a chunk with the form in it at once: the plain one, the mixed one, or none (the exact
// blocks read it).
enum class Chunk { plain, mixed, none };
struct StopRow {
  const char* form;
  int stop;  // where in the form the kernel stops; -1: it goes on past the form
  Chunk read;
};
const StopRow stop_rows[] = {
    // Ten digits, on both sides of each of the range check's comparisons.
    {"2147483647", -1, Chunk::plain},
    {"2147483646", -1, Chunk::plain},
    {"2147483639", -1, Chunk::plain},
    {"2147483599", -1, Chunk::plain},
    {"2147479999", -1, Chunk::plain},
    {"2139999999", -1, Chunk::plain},
    {"2099999999", -1, Chunk::plain},
    {"2009999999", -1, Chunk::plain},
    {"1999999999", -1, Chunk::plain},
    {"1000000000", -1, Chunk::plain},
    {"+2147483647", -1, Chunk::mixed},
    {"2147483648", 0, Chunk::none},
    {"2147483650", 0, Chunk::none},
    {"2147483700", 0, Chunk::none},
    {"2147490000", 0, Chunk::none},
    {"2200000000", 0, Chunk::none},
    {"3000000000", 0, Chunk::none},
    {"+2147483648", 1, Chunk::none},
    {"12345678901", 0, Chunk::none},
    {"999999999", -1, Chunk::plain},
    {"9", -1, Chunk::plain},
    // Octal and hexadecimal, from one word and by the grammar.
    {"01", -1, Chunk::mixed},
    {"017", -1, Chunk::mixed},
    {"00017", -1, Chunk::mixed},
    {"0x1f", -1, Chunk::mixed},
    {"0X1F", -1, Chunk::mixed},
    {"0x0000001F", -1, Chunk::mixed},
    {"0x7fffffff", -1, Chunk::mixed},
    {"017777777777", -1, Chunk::mixed},
    {"+0x1f", -1, Chunk::mixed},
    {"0xaBcD", -1, Chunk::mixed},
    {"07777777777", -1, Chunk::mixed},
    {"0000000000017", -1, Chunk::mixed},
    // The edges of the converter after the pass: seven digits from one word, eight and nine
    // from two, leading zeros, values around 2^31, and what ends a word of two.
    {"00000001", -1, Chunk::mixed},
    {"000000001", -1, Chunk::mixed},
    {"0000000001", -1, Chunk::mixed},
    {"0x0000001", -1, Chunk::mixed},
    {"0x00000001", -1, Chunk::mixed},
    {"0x000000001", -1, Chunk::mixed},
    {"0x7ffffffe", -1, Chunk::mixed},
    {"017777777776", -1, Chunk::mixed},
    {"0x000000080000000", 0, Chunk::none},
    {"00000020000000000", 0, Chunk::none},
    {"017+5", 0, Chunk::none},
    {"0000000017+5", 0, Chunk::none},
    {"0x00000001f+5", 0, Chunk::none},
    {"0000000018", 0, Chunk::none},
    {"000000001a", 0, Chunk::none},
    {"0x1x", 0, Chunk::none},
    {"0x0000000x1", 0, Chunk::none},
    {"00x1", 0, Chunk::none},
    {"0000000000", 0, Chunk::none},
    {"0x000000000", 0, Chunk::none},
    {"5+3", -1, Chunk::mixed},
    {"0x1f+5", 0, Chunk::none},
    {"037777777777", 0, Chunk::none},
    {"0x100000000", 0, Chunk::none},
    {"+0", 1, Chunk::none},
    {"0x", 0, Chunk::none},
    {"0x80000000", 0, Chunk::none},
    {"020000000000", 0, Chunk::none},
    {"01/", 0, Chunk::none},
    {"0x1/", 0, Chunk::none},
    {"017:", 0, Chunk::none},
    {"0x1fg", 0, Chunk::none},
    {"08", 0, Chunk::none},
    // Signs, the stop, text, other blanks.
    {"+5", -1, Chunk::mixed},
    {"0", 0, Chunk::none},
    {"0x0", 0, Chunk::none},
    {"-1", 0, Chunk::none},
    {"++5", 0, Chunk::none},
    {"5x", 1, Chunk::none},
    {"/1", 0, Chunk::none},
    {"7\t\r\v\f8", -1, Chunk::plain}};

// A text of plain numbers with `form` at byte `at`, a blank before it (where it is not the
// first) and behind it, and plain numbers behind that to `size` bytes, then the stop.
std::string with_form_at_byte(const std::string& form, std::size_t at, std::size_t size) {
  std::string text;
  int n = 1;
  while (text.size() < at) text += std::to_string(n++ % 1000 + 501) + ' ';
  text.resize(at);
  if (at > 0) text.back() = ' ';
  text += form + ' ';
  while (text.size() < size) text += std::to_string(n++ % 977 + 501) + '\n';
  return text + "0\n";
}

// The same forms in a chunk, which the plain chunk cannot read where they are irregular and
// the mixed one reads where it can: at every byte of a block inside it, and from 40 bytes
// before the chunk's end to past it, so that a word runs across the end of each block and
// of the chunk. The chunk before the form's is plain, or read as mixed for a sign at its
// start, so that the form's first bytes stand at the end of a chunk of either kind.
TEST_P(RunKernel, EveryFormAtEveryPositionOfAChunk) {
  constexpr std::size_t chunk = console::detail::block * 64;
  const console::detail::TotalScanner scan = kernel().scan_total;
  std::vector<std::size_t> places;
  for (std::size_t at = 5 * 64; at < 6 * 64; ++at) places.push_back(at);
  for (std::size_t at = chunk - 40; at < chunk + 24; ++at) places.push_back(at);
  for (const bool signed_first : {false, true}) {
    for (const std::string& form : all_forms()) {
      for (const std::size_t at : places) {
        std::string text = with_form_at_byte(form, at, 3 * chunk);
        // "502 503 ..." becomes "502 +503 ...".
        if (signed_first) text[3] = '+';
        SCOPED_TRACE(test::visible(form) + " at " + std::to_string(at) +
                     (signed_first ? " after a sign" : ""));
        ASSERT_EQ(total_in_runs(text), total_one_by_one(text));
        if (scan == nullptr) continue;
        // The kernel alone, from the text's first byte: what it takes, the exact read totals
        // the same (a kernel may stop right after a plus sign).
        const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), false);
        std::string taken = text.substr(0, static_cast<std::size_t>(got.taken_end - text.data()));
        if (!taken.empty() && taken.back() == '+') taken.pop_back();
        ASSERT_EQ(got.total, total_one_by_one(taken).total);
      }
    }
  }
}

// From a file, whose reads never wait, a scan with more to come stops where no chunk fits
// (near the second chunk's end, in three chunks of text read at once) and the run goes on
// from there behind more data: each form at every byte around that place and across it.
TEST_P(RunKernel, EveryFormWhereAScanLeavesTheRestForMoreData) {
  constexpr std::size_t chunk = console::detail::block * 64;
  for (const std::string& form : all_forms()) {
    for (std::size_t at = 2 * chunk - 40; at < 2 * chunk + 140; ++at) {
      const std::string text = with_form_at_byte(form, at, 3 * chunk);
      SCOPED_TRACE(test::visible(form) + " at " + std::to_string(at));
      ASSERT_EQ(total_in_runs(text, SIZE_MAX, 1, test::Reads::never_wait), total_one_by_one(text));
    }
  }
}

// From a file, a run reads on where what is left of the buffer is less than a chunk needs,
// so that the kernel reads that too as a chunk, behind more data: a read then keeps more
// than a block of what came before, and is offered less room. From a terminal or a pipe
// it reads only once the data is used up, and keeps no more than a number that the buffer's
// end cuts; so does the exact read alone.
TEST_P(RunKernel, AFileIsReadOnBeforeTheBufferRunsDry) {
  std::string text;
  for (int n = 0; text.size() < 7 * console::Input::buffer_size / 2; ++n)
    text += std::to_string(n % 9973 + 1) + ' ';
  text += "0\n";
  const Totalled expected = total_one_by_one(text);
  for (const test::Reads reads : {test::Reads::may_wait, test::Reads::never_wait}) {
    test::ChunkSource source(text, SIZE_MAX, reads);
    ASSERT_EQ(test::total_in_runs(source), expected);
    const std::size_t most_kept = console::Input::buffer_size - source.least_offer;
    if (reads == test::Reads::never_wait && kernel().scan_total != nullptr) {
      EXPECT_GT(most_kept, console::detail::block);
    } else {
      EXPECT_LE(most_kept, 8u);
    }
  }
}

// A word that reaches the chunk's last byte is left to the next chunk, from its 0: what
// stands before it in the last block, other words and numbers between them, is taken once,
// and the word itself once, at every place of its start near the chunk's end.
TEST_P(RunKernel, AWordLeftToTheNextChunkIsTakenOnce) {
  constexpr std::size_t chunk = console::detail::block * 64;
  for (const std::string& before : {std::string("0x1 5 017 7 "), std::string("3 0x1f 12 "),
                                    std::string("+0X1 +5 "), std::string("")}) {
    for (const std::string& word : {std::string("0x7fffffff"), std::string("017"),
                                    std::string("0x1"), std::string("00000000000000000000017")}) {
      for (std::size_t start = chunk - 24; start <= chunk; ++start) {
        const std::string text = with_form_at_byte(before + word, start - before.size(), 3 * chunk);
        SCOPED_TRACE(before + word + " from " + std::to_string(start));
        ASSERT_EQ(total_in_runs(text), total_one_by_one(text));
      }
    }
  }
}

// What a scan of plain numbers to the end takes: all but less than a window and a number.
void expect_near_the_end(const console::detail::TotalScan& got, const std::string& text) {
  const auto taken = static_cast<std::size_t>(got.taken_end - text.data());
  ASSERT_GE(taken + console::detail::block + console::detail::look_ahead + 12, text.size());
  ASSERT_EQ(got.total, total_one_by_one(text.substr(0, taken)).total);
}

void expect_stop(const console::detail::TotalScan& got, const std::string& text, std::size_t at,
                 const StopRow& row) {
  const auto taken = static_cast<std::size_t>(got.taken_end - text.data());
  if (row.stop < 0) {
    ASSERT_GT(taken, at + std::strlen(row.form));
  } else {
    ASSERT_EQ(taken, at + static_cast<std::size_t>(row.stop));
  }
  ASSERT_EQ(got.total, total_one_by_one(text.substr(0, taken)).total);
}

class RunKernelStops : public RunKernel {};

// In a full block with many blocks behind it.
TEST_P(RunKernelStops, BeforeWhatItLeavesAndNotAtWhatItReads) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  for (const StopRow& row : stop_rows) {
    for (std::size_t offset = 0; offset < 144; ++offset) {
      const std::string text = with_form_at(row.form, offset);
      SCOPED_TRACE(test::visible(row.form) + " at " + std::to_string(offset));
      expect_stop(scan(text.data(), text.data() + text.size(), false), text, offset + 1, row);
    }
  }
}

constexpr std::size_t chunk = console::detail::block * 64;
constexpr std::size_t window = console::detail::block + console::detail::look_ahead;

// The chunks that a scan may read at once in `size` bytes: each with a window behind it.
std::size_t chunks_in(std::size_t size) {
  return size < window ? 0 : (size - window) / chunk;
}

// Each form in each block of a chunk, at its first, middle and last byte, at the chunk's first
// and last byte and across its end: a chunk that the form makes irregular is read again by
// the exact blocks from its start, which stop where they must; one that stays plain is read
// at once.
TEST_P(RunKernelStops, AChunkThatIsNotPlainIsReadExactly) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  std::vector<std::size_t> places;
  for (std::size_t b = 0; b < 64; ++b) {
    for (const std::size_t in_block : {std::size_t{0}, std::size_t{31}, std::size_t{63}})
      places.push_back(64 * b + in_block);
  }
  for (std::size_t at = chunk - 12; at < chunk + 3; ++at) places.push_back(at);
  places.push_back(2 * chunk - 1);
  for (const StopRow& row : stop_rows) {
    for (const std::size_t at : places) {
      const std::string text = with_form_at_byte(row.form, at, 3 * chunk);
      SCOPED_TRACE(test::visible(row.form) + " at " + std::to_string(at));
      const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), false);
      expect_stop(got, text, at, row);
      // The chunks before the one with the form's first irregular byte are plain; from that
      // one on the mixed one reads them where it can take the form, and the exact blocks
      // where not. A form led by a digit is irregular from its start.
      const std::string form = row.form;
      const std::size_t digits = std::min(form.find_first_not_of("0123456789"), form.size());
      const std::size_t odd = digits > 0 && (form[0] == '0' || digits >= 10) ? 0 : digits;
      const std::size_t chunks = chunks_in(text.size());
      const std::size_t plain =
          row.read == Chunk::plain ? chunks : std::min((at + odd) / chunk, chunks);
      // Where the mixed chunk cannot read the form, it reads the chunks before the one with
      // the first byte that it cannot take: behind a sign, the number's. A word that reaches
      // the chunk's last byte it leaves to the next chunk, from its 0, or finds beyond the
      // range already.
      const std::size_t sign = form[0] == '+' && form[1] >= '0' && form[1] <= '9' ? 1 : 0;
      const std::size_t word =
          std::min(form.find_first_not_of("0123456789abcdefABCDEFxX", sign), form.size()) - sign;
      const std::size_t first = at + sign;
      const bool left = form[sign] == '0' && (first + word) / chunk != first / chunk;
      const std::size_t refused = sign == 1 ? first : at + odd;
      std::size_t mixed = row.read == Chunk::mixed  ? chunks - plain
                          : row.read == Chunk::none ? std::min(refused / chunk, chunks) - plain
                                                    : 0;
      if (row.read == Chunk::none && left && got.mixed_chunks != mixed) {
        mixed = std::min((first + word) / chunk, chunks) - plain;
      }
      ASSERT_EQ(got.chunks, plain);
      // The plain ones are short up to the one with the form's first digit, where it leads
      // with eight digits or more; the 256 behind that one are not tried as short.
      ASSERT_EQ(got.short_chunks, digits >= 8 ? std::min(at / chunk, plain) : plain);
      // A kernel without the mixed chunk reads those chunks by the exact blocks.
      ASSERT_EQ(got.mixed_chunks, kernel().mixed_chunks ? mixed : 0);
    }
  }
}

// Plain numbers for `chunks` chunks and a window, each form of `forms` written over them at
// the byte given, with a blank on each side; what it cuts of a number behind it is blanked.
std::string with_forms(std::size_t chunks,
                       const std::vector<std::pair<std::size_t, std::string>>& forms) {
  std::string text;
  for (int n = 0; text.size() < chunks * chunk + window; ++n)
    text += std::to_string(n % 977 + 501) + '\n';
  for (const auto& [at, form] : forms) {
    const std::string written = ' ' + form + ' ';
    text.replace(at, written.size(), written);
    for (std::size_t i = at + written.size(); text[i] != '\n'; ++i) text[i] = ' ';
  }
  return text;
}

// After a chunk that the plain one cannot read, the mixed one reads it and the next 256
// chunks, and then the plain one is tried again. (After one that neither can read, the exact
// blocks cut it where they stop, and the scan ends.) The rows: which forms stand in which
// chunks, and how many chunks each reads of 300.
TEST_P(RunKernelStops, ThePlainChunkIsTriedAgainAfter256Chunks) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  constexpr std::size_t all = 300;
  struct Row {
    std::vector<std::pair<std::size_t, std::string>> forms;  // by chunk
    std::size_t plain;
    std::size_t mixed;
  };
  std::vector<Row> rows;
  // Mixed, then plain again.
  for (const std::size_t c : {std::size_t{0}, std::size_t{1}, std::size_t{5}})
    rows.push_back({{{c, "+5"}}, all - 257, 257});
  // Mixed again where the plain one, tried again, fails again; the last chunk held off reads
  // another sign as mixed and changes nothing.
  rows.push_back({{{1, "+5"}, {258, "+5"}}, 1, all - 1});
  rows.push_back({{{1, "+5"}, {257, "+5"}}, all - 257, 257});
  for (const Row& row : rows) {
    std::vector<std::pair<std::size_t, std::string>> at_bytes;
    std::string trace;
    for (const auto& [c, form] : row.forms) {
      at_bytes.emplace_back(c * chunk + 100, form);
      if (trace.size() < 40) trace += form + " in chunk " + std::to_string(c) + "; ";
    }
    const std::string text = with_forms(all, at_bytes);
    SCOPED_TRACE(trace);
    const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), false);
    expect_near_the_end(got, text);
    EXPECT_EQ(got.chunks, row.plain);
    EXPECT_EQ(got.mixed_chunks, kernel().mixed_chunks ? row.mixed : 0);
  }
}

// After a plain chunk with a number of eight digits or more, which it cannot read as short,
// the 256 chunks behind it are read as plain but not tried as short; then they are again.
// Seven digits are short, across a block's end and a chunk's too; eight are not, and a chunk
// whose last bytes start eight is not. The rows: which numbers stand where (by chunk, and
// bytes before its end), and how many chunks of 300 are short.
TEST_P(RunKernelStops, TheShortChunkIsTriedAgainAfter256Chunks) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  constexpr std::size_t all = 300;
  struct Row {
    std::vector<std::pair<std::size_t, std::string>> forms;  // by chunk
    std::size_t back;                                        // bytes before the chunk's end
    std::size_t short_chunks;
  };
  std::vector<Row> rows;
  for (const std::size_t c : {std::size_t{1}, std::size_t{2}, std::size_t{6}}) {
    // Within a block, and from a chunk's last bytes on into the next one.
    rows.push_back({{{c, "12345678"}}, 4000, all - 257});
    rows.push_back({{{c, "99999999"}}, 3, all - 257});
    rows.push_back({{{c, "2147483647"}}, 1, all - 257});
    rows.push_back({{{c, "9999999"}}, 3, all});
    rows.push_back({{{c, "1234567"}}, 40, all});
  }
  // Too long again where the short one, tried again, fails again.
  rows.push_back({{{2, "12345678"}, {259, "12345678"}}, 4000, 1});
  rows.push_back({{{2, "12345678"}, {258, "12345678"}}, 4000, all - 257});
  for (const Row& row : rows) {
    std::vector<std::pair<std::size_t, std::string>> at_bytes;
    std::string trace;
    for (const auto& [c, form] : row.forms) {
      at_bytes.emplace_back(c * chunk - row.back - 1, form);
      trace += form + " in chunk " + std::to_string(c) + "; ";
    }
    const std::string text = with_forms(all, at_bytes);
    SCOPED_TRACE(trace + std::to_string(row.back) + " bytes before its end");
    const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), false);
    expect_near_the_end(got, text);
    EXPECT_EQ(got.chunks, all);
    EXPECT_EQ(got.short_chunks, row.short_chunks);
  }
}

// Where a layer leaves long words to the place sums, the mixed chunk reads words by the lists
// first, and a word of eight digits or more after its 0 makes that chunk, and the 256 tries
// of the mixed chunk after it, go to the place sums; then the lists are tried again. Elsewhere
// the lists take every word. A sign in each chunk of 300 (or in the second only) makes the
// plain chunk fail; the rows: which words stand in which chunks, and how many chunks are
// read by the lists where long words go to place sums.
TEST_P(RunKernelStops, TheListsAreTriedAgainAfter256Chunks) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  constexpr std::size_t all = 300;
  struct Row {
    bool signs_everywhere;
    std::vector<std::pair<std::size_t, std::string>> words;  // by chunk
    std::size_t mixed;
    std::size_t listed;  // where long words go to place sums
  };
  const std::vector<Row> rows = {
      {false, {{2, "017"}}, 257, 257},
      {false, {{2, "0x1F"}}, 257, 257},
      {false, {{2, "000000017"}}, 257, 1},  // eight digits after the 0
      {false, {{2, "00000000017"}}, 257, 1},
      {false, {{1, "0x0000001F"}}, 257, 0},
      {true, {{2, "00000000017"}}, all, 43},
      // The last try held off, and the first one tried again.
      {true, {{2, "00000000017"}, {258, "00000000017"}}, all, 43},
      {true, {{2, "00000000017"}, {259, "00000000017"}}, all, 2},
  };
  for (const Row& row : rows) {
    std::vector<std::pair<std::size_t, std::string>> at_bytes;
    for (std::size_t c = row.signs_everywhere ? 0 : 1; c < (row.signs_everywhere ? all : 2); ++c)
      at_bytes.emplace_back(c * chunk + 100, "+5");
    std::string trace;
    for (const auto& [c, word] : row.words) {
      at_bytes.emplace_back(c * chunk + 2000, word);
      trace += word + " in chunk " + std::to_string(c) + "; ";
    }
    const std::string text = with_forms(all, at_bytes);
    SCOPED_TRACE(trace + (row.signs_everywhere ? "signs in every chunk" : "a sign in chunk 1"));
    const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), false);
    expect_near_the_end(got, text);
    if (!kernel().mixed_chunks) continue;
    EXPECT_EQ(got.mixed_chunks, row.mixed);
    EXPECT_EQ(got.listed_chunks, kernel().long_words_by_place_sums ? row.listed : row.mixed);
  }
}

// Every byte value in a chunk that the plain one cannot read (a sign stands at its start),
// between two digits and between two blanks, at the start, the middle and the end of a
// block: the mixed chunk reads the chunk where the byte is a digit (but the stop), white
// space, or a sign before a digit, and leaves it to the exact blocks where not, with the same
// total as one read after the other.
TEST_P(RunKernelStops, TheMixedChunkKnowsEveryByte) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const bool taken = (c >= '0' && c <= '9') || (c >= '\t' && c <= '\r') || c == ' ';
    for (const std::size_t at : {std::size_t{640}, std::size_t{670}, std::size_t{702}}) {
      for (const std::string& form : {std::string("7") + c + '8', std::string(" ") + c + ' '}) {
        const std::string text = with_forms(3, {{100, "+5"}, {at, form}});
        SCOPED_TRACE(test::visible(form) + " at " + std::to_string(at));
        ASSERT_EQ(total_in_runs(text), total_one_by_one(text));
        const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), false);
        // Alone, a 0 is the stop, and a sign is before no digit.
        const bool read = form[0] == '7' ? taken || c == '+' : taken && c != '0';
        ASSERT_EQ(got.mixed_chunks > 0, kernel().mixed_chunks && read);
      }
    }
  }
}

// Blocks of the mixed chunk with every count of words from 1 to 21 (the most that words of
// two digits and a blank give a block) and of ten-digit numbers from 1 to 5, each from the first
// byte of a block: the chunk lists and reads them all, the first few of a block and the rest alike;
// words of sixteen digits after the prefix, the most that the exact blocks cannot always read
// within their look-ahead; and numbers of eight and nine digits before short ones. A '+' before
// them makes the plain chunk fail, and the mixed one reads that chunk and the 256 behind it.
TEST_P(RunKernelStops, TheMixedChunkTakesEveryWordAndNumberOfABlock) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  constexpr std::size_t all = 300;
  std::vector<std::string> forms;
  for (std::size_t count = 1; count <= 21; ++count) {
    std::string form = "01";
    for (std::size_t i = 1; i < count; ++i) {
      form += " 0";
      form += static_cast<char>('1' + i % 7);
    }
    forms.push_back(form);
  }
  for (std::size_t count = 1; count <= 5; ++count) {
    std::string form = "2147483640";
    for (std::size_t i = 1; i < count; ++i) {
      form += ' ';
      form += std::to_string(2147483640 + i);
    }
    forms.push_back(form);
  }
  for (const char* sixteen : {"00000017777777777", "0x000000007fffffff", "00000000000000011",
                              "0X000000000000001F 0x0000000000000011"})
    forms.push_back(sixteen);
  // Eight and nine digits are no ten, though the byte ten on is no digit either.
  for (const char* shorter : {"12345678 5 6 7 8", "999999999 1 2 3", "99999999 1 23 4 5"})
    forms.push_back(shorter);
  for (const std::string& form : forms) {
    for (const std::size_t in_block : {std::size_t{2}, std::size_t{63}}) {
      const std::string text =
          with_forms(all, {{chunk + 40, "+5"}, {chunk + 64 * in_block - 1, form}});
      SCOPED_TRACE(form + " in block " + std::to_string(in_block));
      const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), false);
      expect_near_the_end(got, text);
      EXPECT_EQ(got.chunks, all - 257);
      EXPECT_EQ(got.mixed_chunks, kernel().mixed_chunks ? 257u : 0u);
    }
  }
}

// A word that the mixed chunk cannot take and the exact blocks take on, without a cut: one
// of 4,103 characters, leading zeros and all, which runs past the chunk's end. After it
// neither chunk is tried for 256 chunks; then the plain one is, and reads the plain numbers.
TEST_P(RunKernelStops, TheMixedChunkIsHeldOffAfterItFails) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  constexpr std::size_t all = 300;
  const std::string word = "0" + std::string(4100, '0') + "17";
  const std::string text = with_forms(all, {{chunk + 100, word}});
  const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), false);
  expect_near_the_end(got, text);
  EXPECT_EQ(got.mixed_chunks, 0u);
  EXPECT_GT(got.chunks, 1u);
}

// Numbers that cross the end of a block and of a chunk, after digits of every kind, and with
// a 0 behind the end: the chunks read at once take them whole.
TEST_P(RunKernelStops, NumbersAcrossBlocksAndChunksAreWhole) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  for (const char* number : {"10 ", "100 ", "1000000000\n", "2147483647 ", "120 ", "1 "}) {
    std::string text;
    while (text.size() < 3 * chunk + 7) text += number;
    text += "0\n";
    SCOPED_TRACE(test::visible(number));
    const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), false);
    expect_near_the_end(got, text);
    EXPECT_EQ(got.chunks, chunks_in(text.size()));
    EXPECT_EQ(got.short_chunks, std::strlen(number) > 8 ? 0 : got.chunks);
  }
}

// Where the caller has more to give behind the data, a scan reads the chunks that fit, and
// after them only the blocks that a number crosses into: it stops at the first block start
// that no number crosses, for the rest to be read as chunks behind more data. Without more to
// come it reads on to the end. The rows: a text repeated for two chunks and a thousand bytes,
// and where the scan stops with more to come, from the end of the second chunk: a number
// across the chunks' end takes one block more, and one across that block's end another; a
// word that reaches a mixed chunk's last byte ends that chunk before its 0, the next starts
// there, and the last such chunk ends the scan there too; a block read exactly takes a word
// across its end whole, and the scan stops behind it.
TEST_P(RunKernelStops, WithMoreToComeTheChunksEndTheScan) {
  const console::detail::TotalScanner scan = kernel().scan_total;
  ASSERT_NE(scan, nullptr);
  struct Row {
    const char* repeated;
    int past;  // bytes past the second chunk's end
    bool plain;
  };
  const Row rows[] = {
      {"123 ", 0, true},
      {"1234 ", 128, true},
      {"2147483647 ", 256, true},
      {"7\r\n", 0, true},
      {"0x1f 0x1f 99999 ", 0, false},
      {"0x1f 2147483647 017 ", 64, false},
      {"0x1f 017 2147483647 ", 128, false},
      {"0x1f 0x1f 0x1f ", -2, false},
      {"+5 +5 +0x3 ", -1, false},
      {"017 0x1f 6789 ", 62, false},
  };
  constexpr std::size_t size = 2 * chunk + window + 1000;
  for (const Row& row : rows) {
    std::string text;
    while (text.size() < size) text += row.repeated;
    text.resize(size);
    SCOPED_TRACE(test::visible(row.repeated));
    const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), true);
    const auto taken = static_cast<std::size_t>(got.taken_end - text.data());
    ASSERT_EQ(got.total, total_one_by_one(text.substr(0, taken)).total);
    if (row.plain || kernel().mixed_chunks) {
      ASSERT_EQ(taken, static_cast<std::size_t>(static_cast<int>(2 * chunk) + row.past));
      EXPECT_EQ(got.chunks + got.mixed_chunks, 2u);
    } else {
      // The exact blocks read all but the last bytes, and take a word across a block's end
      // whole: they end near the second chunk's end.
      ASSERT_GE(taken + 64, 2 * chunk);
      ASSERT_LE(taken, 2 * chunk + 256);
    }
    // With nothing more to come, the same scan reads on as far as the data lets it.
    expect_near_the_end(scan(text.data(), text.data() + text.size(), false), text);
  }
  // After a chunk that neither chunk reads and the exact blocks take on (a word of 4,103
  // characters across its end), the blocks read exactly go on as far as a chunk would fit.
  const std::string word = "0" + std::string(4100, '0') + "17";
  const std::string text = with_forms(5, {{chunk + 100, word}});
  const console::detail::TotalScan got = scan(text.data(), text.data() + text.size(), true);
  const auto taken = static_cast<std::size_t>(got.taken_end - text.data());
  EXPECT_LT(text.size() - taken, console::detail::chunk_room);
  EXPECT_EQ(got.total, total_one_by_one(text.substr(0, taken)).total);
}

// A source that gives every read as much as it is offered, so that each refill fills the
// buffer to its end: "1 " over and over, for three buffers and a half. Each offer must lie
// within the buffer, whose start the first offer (nothing kept yet) shows, and leave the
// eight bytes of sentinel room behind it inside the Input, whose memory the test knows; a
// guard value behind the Input must stay as it was.
class FullReads final : public console::Source {
 public:
  std::size_t read(char* buffer, std::size_t size) override {
    if (first == nullptr) first = buffer;
    furthest = std::max(furthest, buffer + size);
    furthest_room = std::max(furthest_room, buffer + size + 8);
    size = std::min(size, length - given);
    for (std::size_t i = 0; i < size; ++i) buffer[i] = (given + i) % 2 == 0 ? '1' : ' ';
    given += size;
    return size;
  }
  static constexpr std::size_t length = 7 * console::Input::buffer_size / 2;
  std::size_t given = 0;
  char* first = nullptr;
  char* furthest = nullptr;
  char* furthest_room = nullptr;
};

TEST_P(RunKernel, FullReadsStayInTheBuffer) {
  struct Guarded {
    console::Input in;
    unsigned char guard[64];
  };
  FullReads source;
  const std::unique_ptr<Guarded> guarded(new Guarded{console::Input(source), {}});
  std::memset(guarded->guard, 0xA5, sizeof guarded->guard);
  const auto run = guarded->in.read_positive_total();
  EXPECT_EQ(run.total, FullReads::length / 2);
  EXPECT_EQ(run.status, ReadStatus::end_of_input);
  const auto* const input = reinterpret_cast<const char*>(&guarded->in);
  ASSERT_NE(source.first, nullptr);
  EXPECT_LE(source.furthest - source.first,
            static_cast<std::ptrdiff_t>(console::Input::buffer_size));
  EXPECT_LE(source.furthest_room, input + sizeof(console::Input));
  for (const unsigned char byte : guarded->guard) ASSERT_EQ(byte, 0xA5);
}

std::vector<const char*> scanning_kernels_of_this_cpu() {
  std::vector<const char*> names = kernels_of_this_cpu();
  names.pop_back();  // "exact" reads no blocks
  return names;
}

#if !CONSOLE_RUN_X86 && !CONSOLE_RUN_NEON
// No kernel scans blocks on this target (s390x, ppc64el, i386, armhf): nothing to bound.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunKernelBounds);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunKernelStops);
#endif
INSTANTIATE_TEST_SUITE_P(Kernels, RunKernelBounds,
                         testing::ValuesIn(scanning_kernels_of_this_cpu()),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name == "sse4.1" ? std::string("sse41") : name;
                         });

INSTANTIATE_TEST_SUITE_P(Kernels, RunKernelStops, testing::ValuesIn(scanning_kernels_of_this_cpu()),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name == "sse4.1" ? std::string("sse41") : name;
                         });

// The kernel for what a CPU has, features in, kernel out: each needs all of its instruction
// sets (POPCNT for every x86 kernel, BMI's tzcnt and BMI2's pext for AVX2 and AVX-512), and
// the best that the CPU runs wins.
TEST(RunKernelChoice, TheBestKernelForEachSetOfFeatures) {
  using console::detail::CpuFeatures;
  struct Row {
    const char* what;
    CpuFeatures features;
    const char* x86_64;
    const char* arm64;
  };
  CpuFeatures none, sse41, asimd;
  sse41.sse41 = sse41.popcnt = true;
  CpuFeatures sse41_no_popcnt = sse41;
  sse41_no_popcnt.popcnt = false;
  CpuFeatures avx2_no_bmi2 = sse41;
  avx2_no_bmi2.avx2 = avx2_no_bmi2.bmi = true;
  CpuFeatures avx2 = avx2_no_bmi2;
  avx2.bmi2 = true;
  CpuFeatures avx2_no_bmi = avx2;
  avx2_no_bmi.bmi = false;
  CpuFeatures avx2_no_popcnt = avx2;
  avx2_no_popcnt.popcnt = false;
  CpuFeatures avx512 = avx2;
  avx512.avx512bw = avx512.avx512vbmi = avx512.avx512vnni = true;
  CpuFeatures avx512_no_vnni = avx512;
  avx512_no_vnni.avx512vnni = false;
  CpuFeatures avx512_no_vbmi = avx512;
  avx512_no_vbmi.avx512vbmi = false;
  CpuFeatures avx512_no_bmi2 = avx512;
  avx512_no_bmi2.bmi2 = false;
  asimd.asimd = true;
  const Row rows[] = {
      {"nothing", none, "exact", "exact"},
      {"SSE4.1", sse41, "sse4.1", "exact"},
      {"SSE4.1 without POPCNT", sse41_no_popcnt, "exact", "exact"},
      {"AVX2 without BMI2", avx2_no_bmi2, "sse4.1", "exact"},
      {"AVX2, BMI and BMI2", avx2, "avx2", "exact"},
      {"AVX2 without BMI", avx2_no_bmi, "sse4.1", "exact"},
      {"AVX2 without POPCNT", avx2_no_popcnt, "exact", "exact"},
      {"AVX-512 BW, VBMI, VNNI", avx512, "avx512", "exact"},
      {"AVX-512 without VNNI", avx512_no_vnni, "avx2", "exact"},
      {"AVX-512 without VBMI", avx512_no_vbmi, "avx2", "exact"},
      {"AVX-512 without BMI2", avx512_no_bmi2, "sse4.1", "exact"},
      {"Advanced SIMD", asimd, "exact", "neon"},
  };
  for (const Row& row : rows) {
#if defined(__x86_64__)
    const char* expected = row.x86_64;
#elif defined(__aarch64__)
    const char* expected = row.arm64;
#else
    const char* expected = "exact";
#endif
    EXPECT_STREQ(console::detail::best_run_kernel(row.features).name, expected) << row.what;
  }
}

// The kernels read bytes as little-endian words; a big-endian target has the exact read alone.
TEST(RunKernelChoice, WordReadsOnlyWhereLittleEndian) {
  const console::detail::RunKernel* const* kernels;
  const std::size_t count = console::detail::all_run_kernels(&kernels);
  ASSERT_GE(count, 1u);
  EXPECT_STREQ(kernels[count - 1]->name, "exact");
  if (std::endian::native != std::endian::little) {
    EXPECT_EQ(count, 1u);
  }
}

// What this CPU runs, named in the test log: the rows above ran for each of these. Under
// qemu-aarch64 that is NEON; on x86-64, tests/cpu_models.sh checks each CPU model's.
TEST(RunKernelChoice, TheKernelsOfThisCpu) {
  const console::detail::RunKernel* kernels;
  const std::size_t count = console::detail::run_kernels(&kernels);
  ASSERT_GE(count, 1u);
  std::string names;
  for (std::size_t i = 0; i < count; ++i) names += std::string(i == 0 ? "" : " ") + kernels[i].name;
  std::cout << "run kernels of this CPU: " << names << '\n';
  RecordProperty("run_kernels", names);
  EXPECT_STREQ(kernels[count - 1].name, "exact");
  EXPECT_EQ(kernels[count - 1].scan_total, nullptr);
  EXPECT_STREQ(console::detail::run_kernel().name, kernels[0].name);
  EXPECT_STREQ(kernels[0].name,
               console::detail::best_run_kernel(console::detail::cpu_features()).name);
#if defined(__aarch64__)
  EXPECT_STREQ(kernels[0].name, "neon");
#endif
  EXPECT_FALSE(console::detail::choose_run_kernel("no such"));
}

}  // namespace
