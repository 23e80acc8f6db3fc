#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal.hpp"

namespace test {

// Why a program cannot be stopped at its system calls here (no ptrace under qemu-user, or a
// system that forbids it); empty where it can.
std::string why_no_syscall_stops();

// What is typed each time the program sleeps in a wait for the terminal's input: given the
// screen so far, the keys to type (nothing: none). Its `done` says whether everything it means to
// type has been typed.
struct Typist {
  std::function<std::string(const std::string& screen)> next;
  std::function<bool()> done;
};

// What the harness does once the program has stopped (a stop of the whole job) after the
// instant: once `shown` is on the screen, types `keys`, sends `to_program` to the program,
// and then `to_front` to the terminal's group in front (the stand-in for a shell, which took
// the terminal back).
struct WhenStopped {
  std::string shown;
  std::string keys;
  std::vector<int> to_program;
  std::vector<int> to_front;
};

// One run: the signals sent, and when.
struct StopPlan {
  // The stop, counted from the program's start (its exec): the entry and the exit of each
  // system call count one each, from 0. -1: no signal at all (the plain run).
  int at = -1;
  std::vector<int> signals;  // sent to the program there, in this order
  // Sent to the program `gap` stops after `at`.
  int gap = 0;
  std::vector<int> later;
  WhenStopped when_stopped;
  // Typed before the program starts (a Ctrl-S that holds its output).
  std::string typed_first;
};

// What a run showed.
struct StopRecord {
  std::vector<long> calls;  // the system call at each stop, in order
  int status = -1;          // the program's wait status; -1 where it did not end in time
  std::string failure;      // what went wrong in the run itself (a hang, a stop too many)
  bool reached = false;     // the plan's instant came
  int stops = 0;            // stops of the whole job
  bool stopped_after_continue = false;  // a stop came after the plan's continue
  termios modes_at_start{};
  termios modes_at_end{};  // as the program ended
  int queued_at_end = -1;  // bytes left in the terminal's input queue
  bool typist_done = false;
  std::string screen;
  // The call at which the plan's later signals were sent.
  long later_call = -2;
};

// Runs `command` on a terminal started as `start` (Start::held is set here), under ptrace,
// with `typist` typing whenever it sleeps, and sends the plan's signals at its instants.
// `ending` are the signals that, sent, must end the program before it sleeps again.
StopRecord run_with_stops(const std::vector<std::string>& command, Start start,
                          const Typist& typist, const StopPlan& plan,
                          const std::vector<int>& ending);

// The instants of a run worth a signal: every stop, but that of a system call repeated in a
// row (a loop over the signals, say) only its first and last call's.
std::vector<int> instants(const std::vector<long>& calls);

// The name of a system call, for messages.
std::string call_name(long call);

}  // namespace test
