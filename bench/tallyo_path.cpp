// tallyo's dialogue with the run kernel named on the command line ("avx512", "avx2", "sse4.1",
// "neon", "exact"), so that each is timed on the same machine, in one thread: a large file is
// not read in parts here, so that the kernels are compared alone (bench/threads.sh measures
// the parts).
#include <cstdio>

#include "console/console.hpp"
#include "parts.hpp"
#include "run_kernel.hpp"
#include "tallyo/dialogue.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || !console::detail::choose_run_kernel(argv[1])) {
    std::fputs(
        "usage: tallyo_path KERNEL (avx512, avx2, sse4.1, neon, exact: one that this CPU has)\n",
        stderr);
    return 2;
  }
  console::detail::parts_tuning().threads = 1;
  console::ignore_write_signals();
  console::Console console;
  tallyo::dialogue(console.in, console.out);
  console.out.flush();
  return 0;
}
