#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/kassiro_texts.hpp"
#include "support/memory_streams.hpp"
#include "support/process.hpp"

// Huge and hostile input, and broken streams, for all three programs.
namespace {

namespace texts = test::kassiro_texts;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Whatever the input, a program holds no more than this; sanitizers need far more of their own,
// and an emulator (a build for another CPU) holds its translated code beside the program.
#ifdef PROGRAM_EMULATOR
constexpr long memory_limit_kib = 48 * 1024;
#else
constexpr long memory_limit_kib = 16 * 1024;
#endif

const std::string kurvana = KURVANA_PATH;
const std::string tallyo = TALLYO_PATH;
const std::string kassiro = KASSIRO_PATH;

// An input made of a head, a body repeated up to `size` bytes, and a tail, produced piece by
// piece, so that the test holds no more of it than the program should.
class Generated {
 public:
  Generated(std::string head, char fill, std::size_t size, std::string tail)
      : head_(std::move(head)), block_(1 << 20, fill), left_(size), tail_(std::move(tail)) {}

  test::Feed feed() {
    return [this]() -> std::string_view {
      if (!head_done_) {
        head_done_ = true;
        if (!head_.empty()) return head_;
      }
      if (left_ != 0) {
        const std::size_t n = std::min(left_, block_.size());
        left_ -= n;
        return std::string_view(block_).substr(0, n);
      }
      if (!tail_done_) {
        tail_done_ = true;
        return tail_;
      }
      return {};
    };
  }

 private:
  std::string head_;
  std::string block_;
  std::size_t left_;
  std::string tail_;
  bool head_done_ = false;
  bool tail_done_ = false;
};

struct Huge {
  const char* name;
  const std::string* program;
  std::string head;
  char fill;
  std::size_t size;
  std::string tail;
  std::string output;
};

void PrintTo(const Huge& h, std::ostream* os) {
  *os << h.name;
}

class HugeInput : public testing::TestWithParam<Huge> {};

TEST_P(HugeInput, ReadInBoundedMemory) {
  const Huge& h = GetParam();
  Generated input(h.head, h.fill, h.size, h.tail);
  test::Options options;
  options.seconds = 120;
  const auto run = test::run_program(*h.program, input.feed(), options);
  EXPECT_EQ(run.out, h.output);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.exited_zero()) << run.wait_status;
  if (!sanitized) {
    EXPECT_LT(run.peak_kib, memory_limit_kib);
  }
  std::printf("peak resident memory: %ld KiB\n", run.peak_kib);
}

constexpr std::size_t MB = 1000 * 1000;

INSTANTIATE_TEST_SUITE_P(
    Programs, HugeInput,
    testing::Values(Huge{"WholeNumberOf200MillionDigits", &tallyo, "7 ", '9', 200 * MB, "\n0\n",
                         "[ERROR] Number out of range.\nSum: 7"},
                    Huge{"ZerosBeforeAWholeNumber", &tallyo, "0x", '0', 100 * MB, "5 3 0",
                         "Sum: 8"},
                    Huge{"WhiteSpaceBeforeANumber", &kurvana, "", ' ', 100 * MB, "\n\t0.5\n",
                         "Enter x value: y = 0.250000\n"},
                    Huge{"RealWith50MillionDecimals", &kurvana, "0.", '3', 50 * MB, "\n",
                         "Enter x value: y = 0.111111\n"},
                    Huge{"GigabyteWithoutALineEnd", &kassiro, "5807", ' ', 1000 * MB, "2",
                         texts::greeting + texts::password + texts::menu + "\n" +
                             texts::credit(3000) + texts::goodbye}),
    [](const testing::TestParamInfo<Huge>& info) { return std::string(info.param.name); });

struct Hostile {
  std::string input;
  std::string kurvana;
  std::string tallyo;
};

void PrintTo(const Hostile& h, std::ostream* os) {
  *os << test::visible(h.input);
}

class HostileBytes : public testing::TestWithParam<Hostile> {};

// Bytes that are no number get the dialogue's own error texts; none of them is ever echoed.
TEST_P(HostileBytes, GetTheDialoguesOwnErrors) {
  const Hostile& h = GetParam();
  const auto k = test::run_program(kurvana, h.input);
  EXPECT_EQ(k.out, "Enter x value: " + h.kurvana);
  const auto t = test::run_program(tallyo, h.input);
  EXPECT_EQ(t.out, h.tallyo);
  const auto a = test::run_program(kassiro, h.input, {{"KASSIRO_CONFIG", std::nullopt}});
  EXPECT_EQ(a.out, texts::greeting + texts::password + texts::wrong);
  for (const auto* run : {&k, &t, &a}) {
    EXPECT_EQ(run->err, "");
    EXPECT_TRUE(run->exited_zero());
  }
}

const std::string not_real = "[ERROR] Not a number.\n";
const std::string not_whole = "[ERROR] Not a whole number.\nSum: 0";

INSTANTIATE_TEST_SUITE_P(Bytes, HostileBytes,
                         testing::Values(Hostile{std::string("\0", 1), not_real, not_whole},
                                         Hostile{std::string("\0"
                                                             "5807\n",
                                                             6),
                                                 not_real, not_whole},
                                         Hostile{"\xff\xfe\xfd", not_real, not_whole},
                                         Hostile{"\x1b[2J\x1b]0;title\x07", not_real, not_whole},
                                         Hostile{"\xc3\x28 \xe2\x82", not_real, not_whole},
                                         Hostile{"\xef\xbb\xbf"
                                                 "5807",
                                                 not_real, not_whole},
                                         Hostile{"\x7f\x08\x08", not_real, not_whole},
                                         Hostile{"\r\n\x1b", not_real, not_whole},
                                         Hostile{"\x04\x1a", not_real, not_whole}));

struct Stream {
  const char* name;
  test::Options::Output output;
  bool input_closed;
};

void PrintTo(const Stream& s, std::ostream* os) {
  *os << s.name;
}

class BrokenStreams : public testing::TestWithParam<Stream> {};

// Whatever happened to the streams, each program still ends at once, with status 0 and
// nothing on standard error.
TEST_P(BrokenStreams, EndWithStatusZero) {
  test::Options options;
  options.output = GetParam().output;
  options.input_closed = GetParam().input_closed;
  options.environment = {{"KASSIRO_CONFIG", std::nullopt}};
  options.seconds = 30;
  const std::pair<const std::string*, std::string> runs[] = {
      {&kurvana, "0.5\n"}, {&tallyo, "1 2 3 0\n"}, {&kassiro, "5807\n1\n100\n"}};
  for (const auto& [program, text] : runs) {
    SCOPED_TRACE(*program);
    bool given = false;
    const test::Feed once = [&, text = text]() -> std::string_view {
      if (given) return {};
      given = true;
      return text;
    };
    const auto run = test::run_program(*program, once, options);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.exited_zero()) << run.wait_status;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BrokenStreams,
    testing::Values(Stream{"OutputClosed", test::Options::Output::closed, false},
                    Stream{"OutputFull", test::Options::Output::full, false},
                    Stream{"OutputReaderGone", test::Options::Output::broken, false},
                    Stream{"OutputFileSizeLimit", test::Options::Output::size_limited, false},
                    Stream{"InputClosed", test::Options::Output::pipe, true},
                    Stream{"BothClosed", test::Options::Output::closed, true}),
    [](const testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

// A program whose output fails still reads its input to the end of its dialogue, and no
// further: a huge input after the total is never waited for.
TEST(BrokenStreamsLong, FullOutputWithHugeInputEndsPromptly) {
  std::string numbers;
  for (int i = 0; i < 100000; ++i) numbers += "12345 ";
  numbers += "0 ";
  Generated many(numbers, ' ', 50 * MB, "7");
  test::Options options;
  options.output = test::Options::Output::full;
  const auto run = test::run_program(tallyo, many.feed(), options);
  EXPECT_TRUE(run.exited_zero());
  EXPECT_EQ(run.err, "");
}

// Closed input at the start: each program reads it as the end of its input.
TEST(ClosedInput, ReadsAsTheEndOfInput) {
  test::Options options;
  options.input_closed = true;
  options.environment = {{"KASSIRO_CONFIG", std::nullopt}};
  const test::Feed nothing = [] { return std::string_view{}; };
  EXPECT_EQ(test::run_program(kurvana, nothing, options).out, "Enter x value: [ERROR] No input.\n");
  EXPECT_EQ(test::run_program(tallyo, nothing, options).out, "Sum: 0");
  EXPECT_EQ(test::run_program(kassiro, nothing, options).out,
            texts::greeting + texts::password + texts::wrong);
}

}  // namespace

namespace {

// Runs `script` with sh and gives back its standard output; the script finds the programs in
// $KURVANA, $TALLYO and $KASSIRO, the emulator that starts them (where there is one) in
// $EMULATOR, and a file in $FILE that holds `text`.
std::string shell(const std::string& script, const std::string& text) {
  char folder[] = "/tmp/seek-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return "mkdtemp failed";
  const std::string file = std::string(folder) + "/input";
  std::ofstream(file, std::ios::binary) << text;
  const std::string command = "KURVANA='" + kurvana + "' TALLYO='" + tallyo + "' KASSIRO='" +
                              kassiro + "' EMULATOR='" + test::emulator_words() + "' FILE='" +
                              file + "' KASSIRO_CONFIG= sh -c '" + script + "' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove_all(folder);
  return out;
}

struct Handover {
  const char* program;  // the variable that names it
  std::string input;
  std::string dialogue;  // what the program says
  std::string rest;      // what it leaves unread
};

void PrintTo(const Handover& h, std::ostream* os) {
  *os << h.program << " on " << test::visible(h.input);
}

class SeekableInput : public testing::TestWithParam<Handover> {};

// From a file, the next program on the same open file reads right after the last character
// that the dialogue took (GNU head does the same); from a pipe what was read ahead is gone.
TEST_P(SeekableInput, TheNextProgramReadsOnFromAFileButNotFromAPipe) {
  const Handover& h = GetParam();
  const std::string run = std::string("$EMULATOR \"$") + h.program + "\"";
  EXPECT_EQ(shell("{ " + run + "; echo \"[then]\"; cat; } < \"$FILE\"", h.input),
            h.dialogue + "[then]\n" + h.rest);
  EXPECT_EQ(shell("cat \"$FILE\" | { " + run + "; echo \"[then]\"; cat; }", h.input),
            h.dialogue + "[then]\n");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SeekableInput,
    testing::Values(Handover{"KURVANA", "0.5 and what follows\nmore\n",
                             "Enter x value: y = 0.250000\n", " and what follows\nmore\n"},
                    Handover{"TALLYO", "1 2 0 3 4\n", "Sum: 3", " 3 4\n"},
                    Handover{"TALLYO", "1 2 x\n", "[ERROR] Not a whole number.\nSum: 3", "x\n"},
                    Handover{"KASSIRO", "5807\n2\nnext\n",
                             texts::greeting + texts::password + texts::menu + "\n" +
                                 texts::credit(3000) + texts::goodbye,
                             "\nnext\n"}),
    [](const testing::TestParamInfo<Handover>& info) {
      return std::string(info.param.program) + std::to_string(info.index);
    });

}  // namespace
