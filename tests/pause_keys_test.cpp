#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pause_support.hpp"

// The closing pause as a person at a terminal meets it: which keys end it, and what it leaves
// for the next program.
namespace {

using namespace pause_tests;

TEST_F(Pause, WaitsForOneKeyThenEndsWithStatusZero) {
  test::Terminal terminal(KURVANA_PATH);
  reach_pause(terminal);
  terminal.type("x");
  expect_exit_zero(terminal);
  EXPECT_EQ(terminal.screen(),
            std::string("Enter x value: 0.5\r\ny = 0.250000\r\n") + prompt + "\r\n");
  expect_modes_restored(terminal);
}

// A signal key that the terminal has switched off (stty intr undef) is none: the byte that
// stands for "off" (NUL on Linux) is a key like any other.
TEST_F(Pause, ANulIsAKeyWhereTheInterruptKeyIsOff) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c", "stty intr undef; exec " + test::program_line(KURVANA_PATH)});
  ASSERT_TRUE(terminal.wait_for("Enter x value: ")) << terminal.screen();
  terminal.type("0.5\n");
  ASSERT_TRUE(terminal.wait_for(prompt)) << terminal.screen();
  terminal.type(std::string(1, '\0'));
  expect_exit_zero(terminal);
}

// Where standard output is no terminal, the pause does not wait: the next command runs.
TEST_F(Pause, NoPauseWhereTheOutputIsRedirected) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c", test::program_line(KURVANA_PATH) + " >/dev/null; echo \"after.\""});
  terminal.type("0.5\n");
  ASSERT_TRUE(terminal.wait_for("after.")) << terminal.screen();
  expect_exit_zero(terminal);
}

// Left non-blocking by another program, the terminal is waited on all the same: no spinning,
// and its flags are as they were afterwards.
TEST_F(Pause, WaitsOnANonBlockingTerminal) {
  test::Start start = with_job_control();
  start.nonblocking = true;
  test::Terminal terminal(KURVANA_PATH, start);
  reach_pause(terminal);
  ASSERT_TRUE(terminal.still_running_after(700)) << terminal.screen();
  terminal.type("k");
  expect_exit_zero(terminal);
  EXPECT_NE(terminal.screen().find("[flags kept]"), std::string::npos) << terminal.screen();
  EXPECT_LT(terminal.cpu_milliseconds(), 300) << "the pause spun instead of waiting";
  expect_modes_restored(terminal);
}

// Type-ahead is dropped when the pause starts, and a key that sends several bytes counts once.
TEST_F(Pause, TypeAheadIsDroppedAndAnArrowCountsOnce) {
  test::Terminal terminal(KURVANA_PATH);
  before_ = terminal.modes_at_start();
  ASSERT_TRUE(terminal.wait_for("Enter x value: "));
  terminal.type("0.5\nmore typed ahead\nand more\n");
  ASSERT_TRUE(terminal.wait_for(prompt));
  ASSERT_TRUE(terminal.still_running_after(300)) << "type-ahead must not end the pause";
  terminal.type("\x1b[A");
  expect_exit_zero(terminal);
  EXPECT_EQ(terminal.screen().substr(terminal.screen().size() - 2), "\r\n");
  expect_modes_restored(terminal);
}

// The pause takes one key press, its bytes all of them, and leaves what is typed after it to
// the next program, even when it comes right behind the key.
struct KeyThenLine {
  const char* name;
  const char* key;
};

void PrintTo(const KeyThenLine& k, std::ostream* os) {
  *os << k.name;
}

class PauseKey : public Pause, public testing::WithParamInterface<KeyThenLine> {};

TEST_P(PauseKey, TakesTheKeyAndLeavesTheLineBehindItForTheNextReader) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c",
      test::program_line(KURVANA_PATH) + "; IFS= read -r line; echo \"after:$line.\""});
  reach_pause(terminal);
  terminal.type(std::string(GetParam().key) + "hello\n");
  ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("after:hello."), std::string::npos) << terminal.screen();
}

TEST_P(PauseKey, LeavesNothingOfTheKeyForTheNextReader) {
  test::Terminal terminal(std::vector<std::string>{
      "/bin/sh", "-c",
      test::program_line(KURVANA_PATH) + "; IFS= read -r line; echo \"after:$line.\""});
  reach_pause(terminal);
  terminal.type(GetParam().key);
  ASSERT_TRUE(terminal.wait_for(std::string(prompt) + "\r\n")) << terminal.screen();
  terminal.type("ok\n");
  ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("after:ok."), std::string::npos) << terminal.screen();
}

const KeyThenLine keys[] = {
    {"Letter", "x"},
    {"Arrow", "\x1b[A"},
    {"FunctionKey", "\x1bOP"},
    {"Delete", "\x1b[3~"},
    {"ShiftF5", "\x1b[15;2~"},
    {"AltX", "\x1bx"},
    {"Umlaut", "\xc3\xbc"},
    // Alt with a key, as PuTTY and rxvt send it: ESC, then the key's sequence.
    {"AltUp", "\x1b\x1b[A"},
    {"AltRight", "\x1b\x1b[C"},
    {"AltF1", "\x1b\x1bOP"},
    {"AltF6", "\x1b\x1b[17~"},
    {"AltDelete", "\x1b\x1b[3~"},
    // The Linux console's function keys, a four-byte character, and Alt with a character of
    // two bytes.
    {"LinuxConsoleF1", "\x1b[[A"},
    {"Emoji", "\xf0\x9f\x98\x80"},
    {"AltUmlaut", "\x1b\xc3\xbc"}};

std::string key_name(const testing::TestParamInfo<KeyThenLine>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseKey, testing::ValuesIn(keys), key_name);

// A key whose bytes come one at a time, each once the pause has taken the one before and waits
// for the next, counts once, whole: the pause allows the rest of a key time to come. (The
// program here allows a minute, so that this holds on a machine however loaded.)
class PauseKeyApart : public Pause, public testing::WithParamInterface<KeyThenLine> {};

TEST_P(PauseKeyApart, TakesTheKeyWhoseBytesComeOneByOne) {
  test::Terminal terminal(slow_key_pause_then_read());
  const pid_t pid = slow_key_pause_pid(terminal);
  ASSERT_NE(pid, -1) << terminal.screen();
  ASSERT_TRUE(wait_until_waiting(pid, false, waiting_of(pid).bytes_read)) << "no wait for a key";
  const unsigned long long before = waiting_of(pid).bytes_read;
  const std::string_view key = GetParam().key;
  for (std::size_t i = 0; i < key.size(); ++i) {
    terminal.type(key.substr(i, 1));
    if (i + 1 < key.size()) {
      ASSERT_TRUE(wait_until_waiting(pid, true, before + i + 1))
          << "no wait for the rest of the key after byte " << i;
    }
  }
  terminal.type("hello\n");
  ASSERT_TRUE(terminal.wait_for("after:")) << terminal.screen();
  EXPECT_EQ(terminal.wait_status(), 0);
  EXPECT_NE(terminal.screen().find("after:hello."), std::string::npos) << terminal.screen();
}

std::vector<KeyThenLine> keys_of_several_bytes() {
  std::vector<KeyThenLine> several;
  for (const KeyThenLine& k : keys) {
    if (std::strlen(k.key) > 1) several.push_back(k);
  }
  return several;
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseKeyApart, testing::ValuesIn(keys_of_several_bytes()), key_name);

}  // namespace
