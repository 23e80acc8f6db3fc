#pragma once

#include "console/input.hpp"
#include "console/output.hpp"

namespace console {

// Standard input of the process. A failed read counts as the end of the input.
class StandardInput final : public Source {
 public:
  std::size_t read(char* buffer, std::size_t size) override;
  void hide_typing(bool hidden) override;
  bool entry_restarted() override;
  // A regular file, read at any offset; null for a pipe, a terminal or a device.
  FileAccess* file_access() override;
  // Where standard input is a regular file, moves its offset back by `count` characters read
  // but not taken, so that the next program reading the same open file starts right after
  // the last character taken. From a pipe or a terminal they are gone.
  void return_unread(std::size_t count) noexcept;

 private:
  bool restarted_ = false;
};

// Standard output of the process. The first failed write ends all output; a reader that went
// away is such a failure too, not a reason to end the program.
class StandardOutput final : public Sink {
 public:
  bool write(const char* data, std::size_t size) override;
};

// The first step of every program: a write to a pipe that nobody reads, or past the limit of a
// file's size, fails as any failed write does instead of ending the program.
void ignore_write_signals() noexcept;

// The console of the process: its standard streams, with input tied to output so that what
// was written is on the screen before a read waits.
struct Console {
  StandardOutput output_sink;
  StandardInput input_source;
  Output out{output_sink};
  Input in{input_source, &out};
};

// The last step of every program: flushes the output, gives back the input read ahead, then
// lets the user read the outcome until a key is pressed: it takes that one key, and leaves
// whatever is typed after it for the next program. Where the console is not a terminal on
// both ends, or the program runs in the background, it returns at once and leaves the
// terminal alone.
void closing_pause(Console& console);

}  // namespace console
