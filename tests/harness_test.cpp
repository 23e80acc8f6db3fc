// The password entry and the closing pause with a signal, or a pair, at every instant of a
// run: the program is stopped at the entry and the exit of each of its system calls and at
// each of its sleeps, one instant a run, and what must hold whatever the instant is checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/syscall_stops.hpp"
#include "support/terminal.hpp"

namespace {

using test::Start;

constexpr char entry_prompt[] = "Enter password: ";
constexpr char pause_prompt[] = "Press any key to continue . . . ";

// What the person at the terminal types.
enum class Typing {
  password_then_key,  // 58, then 07 and Enter, for each prompt; then x at the pause
  escape_sequence,    // at the pause: ESC, and once the pause waits for the rest, [A
  latin1_then_more,   // at the pause: 0xE9 l s at once
  interrupt_key,      // at the pause: Ctrl-C, then x
  quit_key,           // at the pause: Ctrl-\, then x
  suspend_key,        // at the pause: Ctrl-Z, then x
};

test::Typist typist_for(Typing typing, const std::string& part) {
  struct State {
    int digits_for = 0;  // the prompt count at which 58 was typed
    int line_for = 0;    // ... 07 and Enter
    int first_for = 0;   // the pause prompt count at which a key's first part was typed
    bool key = false;    // the key that ends the pause typed
  };
  auto state = std::make_shared<State>();
  test::Typist typist;
  typist.next = [state, typing](const std::string& screen) -> std::string {
    const int entries = test::occurrences(screen, entry_prompt);
    const int pauses = test::occurrences(screen, pause_prompt);
    if (entries > 0 && screen.find("password ") == std::string::npos) {
      if (state->digits_for != entries) {
        state->digits_for = entries;
        return "58";
      }
      if (state->line_for != entries) {
        state->line_for = entries;
        return "07\n";
      }
      return "";
    }
    if (pauses == 0) return "";
    switch (typing) {
      case Typing::password_then_key:
        state->key = true;
        return "x";
      case Typing::escape_sequence:
        if (state->first_for != pauses) {
          state->first_for = pauses;
          state->key = false;
          return "\x1b";
        }
        if (state->key) return "";
        state->key = true;
        return "[A";
      case Typing::latin1_then_more:
        if (state->key) return "";
        state->key = true;
        return "\xe9ls";
      case Typing::interrupt_key:
      case Typing::quit_key:
      case Typing::suspend_key:
        if (state->first_for == 0) {
          state->first_for = pauses;
          return typing == Typing::interrupt_key ? "\x03"
                 : typing == Typing::quit_key    ? "\x1c"
                                                 : "\x1a";
        }
        state->key = true;
        return "x";
    }
    return "";
  };
  typist.done = [state, part] {
    return (part == "pause" || state->line_for != 0) && (part == "entry" || state->key);
  };
  return typist;
}

// Row::gap for a row whose signals come at the program's first sleep, and the later ones at
// each of the instants after it, one instant a run, until it stops or sleeps again.
constexpr int continue_after_each = -1;

// One row: the program's part, how it starts, what is typed, and the signals.
struct Row {
  const char* name;
  const char* part;  // "entry", "pause" or "both" (tests/probes/entry_then_pause.cpp)
  Start start;
  Typing typing;
  std::vector<int> signals;  // at the instant
  int gap = 0;               // and these, `gap` stops later
  std::vector<int> later = {};
  test::WhenStopped when_stopped = {};
  std::string typed_first = {};
  int left_in_queue = 0;  // bytes that the next program is to read
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

Start job_control(Start::AfterStop after = Start::AfterStop::front) {
  Start start;
  start.job_control = true;
  start.after_first_stop = after;
  return start;
}

Start session_leader() {
  return Start{};  // its group is orphaned: the system drops its stops
}

Start with(Start start, void (*change)(Start&)) {
  change(start);
  return start;
}

bool ends_by_default(int signal) {
  return signal == SIGINT || signal == SIGTERM || signal == SIGHUP || signal == SIGQUIT;
}

std::vector<Row> rows() {
  std::vector<Row> all;
  const std::pair<const char*, int> singles[] = {
      {"INT", SIGINT},     {"TERM", SIGTERM}, {"HUP", SIGHUP},   {"QUIT", SIGQUIT},
      {"TSTP", SIGTSTP},   {"TTIN", SIGTTIN}, {"TTOU", SIGTTOU}, {"CONT", SIGCONT},
      {"WINCH", SIGWINCH}, {"STOP", SIGSTOP}};
  static std::vector<std::string> names;
  names.reserve(400);
  const auto name = [](std::string text) { return names.emplace_back(std::move(text)).c_str(); };
  for (const char* part : {"entry", "pause"}) {
    const std::string p = part;
    for (const auto& [signal_name, signal] : singles) {
      all.push_back(
          {name(p + "_" + signal_name), part, job_control(), Typing::password_then_key, {signal}});
    }
    // Stops that the system drops, in an orphaned process group.
    for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      all.push_back({name(p + "_orphaned_" + sigabbrev_np(signal)),
                     part,
                     session_leader(),
                     Typing::password_then_key,
                     {signal}});
    }
    // A continue blocked from the start.
    for (const int signal : {SIGSTOP, SIGTSTP}) {
      all.push_back({name(p + "_CONT_blocked_" + sigabbrev_np(signal)),
                     part,
                     with(job_control(), [](Start& s) { s.blocked = {SIGCONT}; }),
                     Typing::password_then_key,
                     {signal}});
    }
    // Output held by Ctrl-S on a non-blocking terminal.
    all.push_back({name(p + "_held_nonblocking_TERM"),
                   part,
                   with(job_control(), [](Start& s) { s.nonblocking = true; }),
                   Typing::password_then_key,
                   {SIGTERM},
                   0,
                   {},
                   {},
                   "\x13"});
    // A stop, a TERM while stopped, then output held as it is continued.
    all.push_back({name(p + "_TSTP_then_TERM_held"),
                   part,
                   job_control(Start::AfterStop::front_on_sigusr1),
                   Typing::password_then_key,
                   {SIGTSTP},
                   0,
                   {},
                   {"[waiting]", "\x13", {SIGTERM}, {SIGUSR1}}});
    // kill -STOP, the shell edits a line, then the job is ended from there.
    for (const auto& [what, signals] :
         {std::pair<const char*, std::vector<int>>{"TERM_CONT", {SIGTERM, SIGCONT}},
          {"HUP_CONT", {SIGHUP, SIGCONT}}}) {
      all.push_back({name(p + "_STOP_shell_edits_" + what),
                     part,
                     job_control(Start::AfterStop::editing_until_sigusr1),
                     Typing::password_then_key,
                     {SIGSTOP},
                     0,
                     {},
                     {"[editing]", "", signals, {}}});
    }
    // A stop while it waits for the terminal and, at every instant after it, a continue.
    for (const int signal : {SIGTSTP, SIGTTIN}) {
      all.push_back({name(p + "_" + sigabbrev_np(signal) + "_then_CONT"),
                     part,
                     job_control(),
                     Typing::password_then_key,
                     {signal},
                     continue_after_each,
                     {SIGCONT}});
    }
  }
  // The signal keys on a terminal that is not the controlling one.
  for (const auto controlling : {Start::Controlling::other, Start::Controlling::none}) {
    const std::string where = controlling == Start::Controlling::other ? "other" : "none";
    for (const auto& [key, typing] : {std::pair{"INTR", Typing::interrupt_key},
                                      {"QUIT", Typing::quit_key},
                                      {"SUSP", Typing::suspend_key}}) {
      Start start;
      start.controlling = controlling;
      all.push_back(
          {name("pause_" + where + "_terminal_" + key), "pause", start, typing, {SIGWINCH}});
    }
  }
  // A signal between the bytes of a key.
  all.push_back({"pause_escape_CONT", "pause", job_control(), Typing::escape_sequence, {SIGCONT}});
  all.push_back(
      {"pause_escape_WINCH", "pause", job_control(), Typing::escape_sequence, {SIGWINCH}});
  all.push_back({"pause_escape_orphaned_TSTP",
                 "pause",
                 session_leader(),
                 Typing::escape_sequence,
                 {SIGTSTP}});
  // A terminal not set for UTF-8: 0xE9 is a key of its own.
  all.push_back({"pause_latin1_WINCH",
                 "pause",
                 with(Start{}, [](Start& s) { s.utf8 = false; }),
                 Typing::latin1_then_more,
                 {SIGWINCH},
                 0,
                 {},
                 {},
                 "",
                 2});
  // The whole visit: the entry, then the pause.
  all.push_back({"both_TSTP", "both", job_control(), Typing::password_then_key, {SIGTSTP}});
  return all;
}

class Harness : public testing::TestWithParam<Row> {};

// Everything that must hold after one run, whatever its instant.
void check(const Row& row, const test::StopRecord& run, int instant) {
  const auto at = static_cast<std::size_t>(instant);
  const std::string part = row.part;
  const std::string where = "at instant " + std::to_string(instant) + " (" +
                            (run.reached ? test::call_name(run.calls.at(at)) : "not reached") +
                            ")\n" + run.screen;
  ASSERT_TRUE(run.failure.empty()) << run.failure << ' ' << where;
  // The first signal sent that ends the program where it is not blocked or ignored.
  std::vector<int> sent = row.signals;
  if (row.gap != 0) sent.insert(sent.end(), row.later.begin(), row.later.end());
  if (run.stops > 0) {
    sent.insert(sent.end(), row.when_stopped.to_program.begin(), row.when_stopped.to_program.end());
  }
  int ending = 0;
  for (const int signal : sent) {
    const auto& blocked = row.start.blocked;
    if (ends_by_default(signal) &&
        std::find(blocked.begin(), blocked.end(), signal) == blocked.end()) {
      ending = signal;
      break;
    }
  }
  // SIGSTOP cannot be caught: what was typed before it is the shell's once it has stopped.
  const bool stop_uncaught =
      std::find(row.signals.begin(), row.signals.end(), SIGSTOP) != row.signals.end();
  const bool at_the_end = run.reached && run.calls.at(at) == SYS_exit_group;
  if (ending != 0 && !(at_the_end && WIFEXITED(run.status))) {
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status << ' ' << where;
    EXPECT_EQ(WTERMSIG(run.status), ending) << where;
    if (!stop_uncaught) {
      EXPECT_EQ(run.queued_at_end, 0) << "typing left behind " << where;
    }
  } else {
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << ' ' << where;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << where;
    EXPECT_TRUE(run.typist_done) << "it ended before it took what was typed " << where;
    if (part != "pause") {
      EXPECT_NE(run.screen.find("password right"), std::string::npos) << where;
    }
    EXPECT_EQ(run.queued_at_end, row.left_in_queue) << where;
  }
  EXPECT_EQ(run.screen.find("58"), std::string::npos) << "the password shows " << where;
  EXPECT_EQ(run.screen.find("07"), std::string::npos) << "the password shows " << where;
  // A new prompt only after a stop, and after each stop at most one. A continue that comes
  // just as the stop is let go (the last call before the program would stop) drops the stop
  // in the system and looks to the program like a stop and a continue: one prompt more.
  const bool continue_after_stop = row.gap != 0 && !row.later.empty();
  const int prompts = 1 + run.stops + (continue_after_stop ? 1 : 0);
  EXPECT_LE(test::occurrences(run.screen, entry_prompt), prompts) << where;
  EXPECT_LE(test::occurrences(run.screen, pause_prompt), prompts) << where;
  if (!stop_uncaught) {
    EXPECT_EQ(run.screen.find("[stopped with the terminal changed]"), std::string::npos) << where;
  }
  const bool shell_edits = row.start.after_first_stop == Start::AfterStop::editing_until_sigusr1;
  const termios expected = shell_edits && run.stops > 0
                               ? test::line_editor_modes(run.modes_at_start)
                               : run.modes_at_start;
  EXPECT_TRUE(test::same_modes(run.modes_at_end, expected)) << "the terminal's modes " << where;
  EXPECT_FALSE(run.stopped_after_continue) << "a stop outlasted its continue " << where;
}

TEST_P(Harness, HoldsAtEveryInstant) {
  const std::string why = test::why_no_syscall_stops();
  if (!why.empty()) GTEST_SKIP() << why;
  const Row& row = GetParam();
  // LeakSanitizer cannot look for leaks in a program under ptrace, and says so as it ends.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", (std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0").c_str(),
           1);
  const std::vector<std::string> command = {ENTRY_THEN_PAUSE_PATH, row.part};
  std::vector<int> ending;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const auto& blocked = row.start.blocked;
    if (std::find(blocked.begin(), blocked.end(), signal) == blocked.end()) {
      ending.push_back(signal);
    }
  }
  // The plain run, which gives the instants.
  test::StopPlan plain;
  plain.typed_first = row.typed_first;
  const auto first =
      test::run_with_stops(command, row.start, typist_for(row.typing, row.part), plain, {});
  ASSERT_TRUE(first.failure.empty()) << first.failure << '\n' << first.screen;
  ASSERT_TRUE(WIFEXITED(first.status)) << first.screen;
  // The instants, and for each the gaps to the later signals.
  std::vector<std::pair<int, int>> runs;
  if (row.gap == continue_after_each) {
    const auto sleep = std::find(first.calls.begin(), first.calls.end(), -1);
    ASSERT_NE(sleep, first.calls.end());
    const int at = static_cast<int>(sleep - first.calls.begin());
    for (int gap = 1; gap <= 80; ++gap) runs.emplace_back(at, gap);
  } else {
    for (const int instant : test::instants(first.calls)) runs.emplace_back(instant, row.gap);
    ASSERT_GT(runs.size(), 20u);
  }
  int failures = 0;
  for (const auto& [instant, gap] : runs) {
    test::StopPlan plan;
    plan.at = instant;
    plan.signals = row.signals;
    plan.gap = gap;
    plan.later = row.later;
    plan.when_stopped = row.when_stopped;
    plan.typed_first = row.typed_first;
    // Where a run took another way before the instant (a sleep seen once more or once less
    // than in the plain run), the instant may not come: the run is made again.
    test::StopRecord run;
    for (int attempt = 0; attempt < 3 && !run.reached && run.failure.empty(); ++attempt) {
      run =
          test::run_with_stops(command, row.start, typist_for(row.typing, row.part), plan, ending);
    }
    if (!run.reached && run.failure.empty()) continue;
    SCOPED_TRACE("later signals " + std::to_string(gap) + " instants after, at " +
                 test::call_name(run.later_call));
    check(row, run, instant);
    // One instant's failure says enough: a few, not hundreds.
    if (testing::Test::HasFailure() && ++failures == 3) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Harness, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
