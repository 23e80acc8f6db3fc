// tallyo's dialogue with the least size read in parts given on the command line (bytes), so
// that the time of the parts can be measured below the size from which the program uses them,
// and the number of threads, where given (1: no parts), instead of the free CPUs, so that one
// thread is timed without taskset's own start in the time.
#include <cstdio>
#include <cstdlib>

#include "console/console.hpp"
#include "parts.hpp"
#include "tallyo/dialogue.hpp"

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long least = argc >= 2 ? std::strtoull(argv[1], &end, 10) : 0;
  const bool sized = argc >= 2 && end != argv[1] && *end == '\0';
  const unsigned long threads = argc == 3 ? std::strtoul(argv[2], &end, 10) : 0;
  if (!sized || argc > 3 || (argc == 3 && (end == argv[2] || *end != '\0' || threads == 0))) {
    std::fputs(
        "usage: tallyo_parts LEAST_SIZE [THREADS] (LEAST_SIZE: the least size in bytes read "
        "in parts; THREADS: how many, 1 for none, instead of the free CPUs)\n",
        stderr);
    return 2;
  }
  console::detail::parts_tuning().least_size = least;
  console::detail::parts_tuning().threads = static_cast<unsigned>(threads);
  console::ignore_write_signals();
  console::Console console;
  tallyo::dialogue(console.in, console.out);
  console.out.flush();
  return 0;
}
