// Says what trusted_file finds as the folder of the program that runs it: "found FOLDER",
// "unknown" or "too long", on one line.
#include <cstdio>

#include "trusted_file/trusted_file.hpp"

int main() {
  char folder[4096];
  switch (trusted_file::program_directory(folder, sizeof folder)) {
    case trusted_file::Folder::found:
      std::printf("found %s\n", folder);
      break;
    case trusted_file::Folder::unknown:
      std::printf("unknown\n");
      break;
    case trusted_file::Folder::too_long:
      std::printf("too long\n");
      break;
  }
  return 0;
}
