// tallyo's dialogue with the run kernel named on the command line ("avx512", "avx2", "sse4.1",
// "neon", "exact"), so that each is timed on the same machine.
#include <cstdio>

#include "console/console.hpp"
#include "run_kernel.hpp"
#include "tallyo/dialogue.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || !console::detail::choose_run_kernel(argv[1])) {
    std::fputs(
        "usage: tallyo_path KERNEL (avx512, avx2, sse4.1, neon, exact: one that this CPU has)\n",
        stderr);
    return 2;
  }
  console::ignore_write_signals();
  console::Console console;
  tallyo::dialogue(console.in, console.out);
  console.out.flush();
  return 0;
}
