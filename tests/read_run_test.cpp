#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "console/input.hpp"
#include "support/memory_streams.hpp"
#include "support/readings.hpp"

namespace test {

// Found by gtest next to Reading, to show a failed comparison.
void PrintTo(const Reading& r, std::ostream* os);
void PrintTo(const Reading& r, std::ostream* os) {
  *os << r.numbers.size() << " numbers, ended " << static_cast<int>(r.end) << " at " << r.consumed
      << (r.ended_early ? ", a run ended early" : "");
}

}  // namespace test

namespace {

using console::ReadStatus;

using test::Reading;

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

// Every way that this CPU can run, called directly: each must give what the exact read gives.
class RunPath : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!console::detail::choose_run_path(GetParam())) {
      GTEST_SKIP() << "this CPU cannot run " << GetParam();
    }
  }
  void TearDown() override {
    const console::detail::RunPath* paths;
    console::detail::run_paths(&paths);
    console::detail::choose_run_path(paths[0].name);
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

TEST_P(RunPath, EveryFormAtEveryPositionOfABlock) {
  const std::string forms[] = {
      "0",
      "00",
      "007",
      "010",
      "08",
      "0x1f",
      "0X",
      "-5",
      "+7",
      "-0",
      "+-1",
      "12abc",
      "5-",
      "1.5",
      "12345678",
      "123456789",
      "1234567890",
      "2147483647",
      "2147483648",
      "-2147483649",
      "99999999999999999999",
      "x",
      "\xff",
      "7\t\r\n\v\f8",
      std::string("4\0"
                  "2",
                  3),
      "1e5",
      // A stop, then a number beyond the range in the same block.
      "9 2147483648",
      "7 9999999999",
      "1 123456789 0",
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
      "9\x3a",
      "99999999",
      "100000000",
      "0000000000001",
  };
  for (const std::string& form : forms) {
    for (std::size_t offset = 0; offset < 140; ++offset) {
      const std::string text = with_form_at(form, offset);
      for (const std::int32_t stop : {0, -1, 500}) {
        SCOPED_TRACE(test::visible(form) + " at " + std::to_string(offset) + ", stop " +
                     std::to_string(stop));
        ASSERT_EQ(read_in_runs(text, SIZE_MAX, 1, stop), read_one_by_one(text, SIZE_MAX, 1, stop));
      }
    }
  }
}

// Random texts of every form, delivered in pieces of random sizes, against the exact read.
TEST_P(RunPath, RandomInputsAgreeWithTheExactRead) {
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
      text += number + separators[pick(std::size(separators))];
    }
    if (round % 2 == 0) text += "0\n";
    const std::size_t largest = round % 5 == 0 ? SIZE_MAX : 1 + pick(400);
    const auto seed = static_cast<unsigned>(random());
    for (const std::int32_t stop : {0, -1, 5, 1000, 999999}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", stop " + std::to_string(stop));
      ASSERT_EQ(read_in_runs(text, largest, seed, stop),
                read_one_by_one(text, largest, seed, stop));
    }
  }
}

// Each run stops short of a full buffer of values, and whatever the capacity, nothing is
// lost between runs.
TEST_P(RunPath, CapacityNeverOverflows) {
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

// A number in another form among one-digit numbers splits a block into parts, each converted
// on its own; wherever it stands against the end of the room a run is given, nothing is
// written past that room.
TEST_P(RunPath, NothingIsWrittenPastTheRoomGiven) {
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

// At a terminal, where each read of the source gives a line, the run asks for the next line
// only when it needs more numbers, and for none after the one that stops it.
TEST_P(RunPath, AsksForNoMoreThanItNeeds) {
  std::string first_line;
  for (int i = 1; i <= 40; ++i) first_line += std::to_string(i) + ' ';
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

INSTANTIATE_TEST_SUITE_P(Paths, RunPath, testing::Values("avx2", "sse4.1", "portable"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name == "sse4.1" ? std::string("sse41") : name;
                         });

TEST(RunPathChoice, TheBestOfThisCpuByDefault) {
  const console::detail::RunPath* paths;
  const std::size_t count = console::detail::run_paths(&paths);
  ASSERT_GE(count, 1u);
  EXPECT_STREQ(paths[count - 1].name, "portable");
  EXPECT_STREQ(console::detail::chosen_run_path(), paths[0].name);
  EXPECT_FALSE(console::detail::choose_run_path("no such"));
}

}  // namespace
