// tallyo's dialogue with the way of reading runs of numbers named on the command line
// ("avx2", "sse4.1", "portable"), so that each way is timed on the same machine.
#include <cstdio>

#include "console/console.hpp"
#include "tallyo/dialogue.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || !console::detail::choose_run_path(argv[1])) {
    std::fputs("usage: tallyo_path avx2|sse4.1|portable (one that this CPU has)\n", stderr);
    return 2;
  }
  console::Console console;
  tallyo::dialogue(console.in, console.out);
  console.out.flush();
  return 0;
}
