// A password entry on the terminal that stops itself (SIGTSTP) at one point between the
// prompt's write and the wait for the typing, each of the first three times it gets there:
// "after-write", the moment the prompt is written; "before-read", as the read starts. Then it
// says what was read.
#include <signal.h>

#include <cstring>
#include <string_view>

#include "console/console.hpp"

namespace {

int stops_left = 3;

void stop_here() {
  if (stops_left > 0) {
    --stops_left;
    ::raise(SIGTSTP);
  }
}

class StopAfterPrompt final : public console::Sink {
 public:
  bool write(const char* data, std::size_t size) override {
    const bool written = out_.write(data, size);
    if (std::string_view(data, size).ends_with("Enter password: ")) stop_here();
    return written;
  }

 private:
  console::StandardOutput out_;
};

class StopBeforeRead final : public console::Source {
 public:
  std::size_t read(char* buffer, std::size_t size) override {
    if (hidden_) stop_here();
    return in_.read(buffer, size);
  }
  void hide_typing(bool hidden) override {
    hidden_ = hidden;
    in_.hide_typing(hidden);
  }
  bool entry_restarted() override { return in_.entry_restarted(); }

 private:
  console::StandardInput in_;
  bool hidden_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool after_write = std::strcmp(argv[1], "after-write") == 0;
  console::ignore_write_signals();
  StopAfterPrompt stopping_sink;
  console::StandardOutput plain_sink;
  StopBeforeRead stopping_source;
  console::StandardInput plain_source;
  console::Output out(after_write ? static_cast<console::Sink&>(stopping_sink) : plain_sink);
  console::Input in(after_write ? static_cast<console::Source&>(plain_source) : stopping_source,
                    &out);
  constexpr std::string_view prompt = "Enter password: ";
  out.prompt(prompt);
  const auto read = in.read_whole_hidden(prompt);
  out.format("read %i\n", read.value);
  out.flush();
  return 0;
}
