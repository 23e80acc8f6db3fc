// A password entry on the terminal that stops itself (SIGTSTP) at one point, each of the first
// three times it gets there: "after-write", the moment the prompt is written; "before-read", as
// the read starts; "after-read", as the read has returned, before the entry ends. Then it says
// what was read. "abort-after-write" and "fault-after-write" end it there instead, by abort()
// and by a write to memory that may not be written.
#include <signal.h>
#include <sys/mman.h>

#include <cstdlib>

#include <string_view>

#include "console/console.hpp"

namespace {

int stops_left = 3;
enum class End { no, by_abort, by_fault } end_instead = End::no;

void stop_here() {
  if (end_instead == End::by_abort) ::abort();
  if (end_instead == End::by_fault) {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
  }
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

class StopAroundRead final : public console::Source {
 public:
  explicit StopAroundRead(bool after) : after_(after) {}

  std::size_t read(char* buffer, std::size_t size) override {
    if (hidden_ && !after_) stop_here();
    const std::size_t got = in_.read(buffer, size);
    if (hidden_ && after_ && got != 0) stop_here();
    return got;
  }
  void hide_typing(bool hidden) override {
    hidden_ = hidden;
    in_.hide_typing(hidden);
  }
  bool entry_restarted() override { return in_.entry_restarted(); }

 private:
  console::StandardInput in_;
  bool after_;
  bool hidden_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view point = argv[1];
  if (point == "abort-after-write") end_instead = End::by_abort;
  if (point == "fault-after-write") end_instead = End::by_fault;
  const bool after_write = point.ends_with("after-write");
  console::ignore_write_signals();
  StopAfterPrompt stopping_sink;
  console::StandardOutput plain_sink;
  StopAroundRead stopping_source(point == "after-read");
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
