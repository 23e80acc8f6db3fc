#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "console/input.hpp"
#include "console/output.hpp"
#include "parts.hpp"
#include "posix/descriptor_file.hpp"
#include "support/memory_streams.hpp"
#include "support/temp_folder.hpp"
#include "tallyo/dialogue.hpp"

// A run in a file totalled in parts by threads gives what one thread gives: the same text
// written (the total, the message of the stop), and the same characters taken, so that the
// offset left to the next program is the same.
namespace {

// A text as a file: read() from an offset of its own, read_at() from anywhere, in as many
// threads as asked.
class MemoryFile final : public console::Source, public console::FileAccess {
 public:
  MemoryFile(std::string text, unsigned threads, std::uint64_t offset = 0)
      : text_(std::move(text)), threads_(threads), offset_(offset) {}

  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = read_at(offset_, buffer, size);
    offset_ += n;
    return n;
  }
  console::FileAccess* file_access() override { return this; }

  std::uint64_t offset() override { return offset_; }
  std::uint64_t size() override { return text_.size(); }
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset >= text_.size()) return 0;
    return text_.copy(buffer, size, static_cast<std::size_t>(offset));
  }
  bool seek(std::uint64_t offset) override {
    offset_ = offset;
    return true;
  }
  unsigned threads() override { return threads_; }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  unsigned threads_;
  std::uint64_t offset_;
};

// A descriptor's file read with read() as standard input is, and at any offset with pread().
class DescriptorSource final : public console::Source {
 public:
  explicit DescriptorSource(int fd) : fd_(fd), file_(fd) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const ssize_t n = ::read(fd_, buffer, size);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  console::FileAccess* file_access() override { return &file_; }

 private:
  int fd_;
  console::posix::DescriptorFile file_;
};

// What a run of the dialogue shows: its text, and how far it took the input.
struct Seen {
  std::string text;
  std::uint64_t taken = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << test::visible(s.text) << " taken to " << s.taken;
}

// The parts' settings for a test: small parts, and the hooks it sets; the defaults again
// after it.
class Parts : public testing::Test {
 protected:
  void SetUp() override {
    tuning().least_size = 64;
    tuning().least_part = 16;
  }
  void TearDown() override { tuning() = console::detail::PartsTuning{}; }
  static console::detail::PartsTuning& tuning() { return console::detail::parts_tuning(); }
};

// The dialogue over `source`; `primed`: one number is read first, so that the Input has
// buffered what the parts then start behind. Where `file` is given, the offset that the
// closing pause leaves (the read offset less what is unread) is checked against the
// characters taken.
Seen dialogue_over(console::Source& source, std::uint64_t start, bool primed,
                   MemoryFile* file = nullptr) {
  console::Input in(source);
  std::string first;
  if (primed) {
    const auto a = in.read_whole();
    first = (a ? std::to_string(a.value) : "none") + " then ";
  }
  test::StringSink sink;
  {
    console::Output out(sink);
    tallyo::dialogue(in, out);
  }
  if (file != nullptr) {
    EXPECT_EQ(file->offset() - in.unread(), start + in.consumed());
  }
  return {first + sink.text, start + in.consumed()};
}

// One thread: the dialogue over a source that is no file, from `start` on.
Seen one_thread(const std::string& text, std::size_t start = 0, bool primed = false) {
  test::ChunkSource source(std::string_view(text).substr(start));
  return dialogue_over(source, start, primed);
}

Seen in_parts(MemoryFile& file, bool primed = false) {
  return dialogue_over(file, file.offset(), primed, &file);
}

// Numbers from `first` on, one a blank or line end apart, up to `size` bytes, the last
// number cut short by nothing: the text ends in a blank.
std::string numbers(std::size_t size, unsigned first = 1) {
  std::string text;
  for (unsigned n = first; text.size() < size; ++n) {
    text += std::to_string(n % 9973 + 1);
    text += n % 5 == 0 ? '\n' : ' ';
  }
  text.resize(size - 1);
  while (!text.empty() && text.back() != ' ' && text.back() != '\n') text.pop_back();
  text.resize(size, ' ');
  return text;
}

struct FileCase {
  const char* name;
  std::string text;
};

std::vector<FileCase> file_cases() {
  const std::string plain = numbers(3000);
  std::vector<FileCase> cases = {
      {"no stop", plain},
      {"no stop, no blank at the end", plain.substr(0, plain.size() - 1) + "5"},
      {"stop in the first part", "5 6 7 0 " + plain},
      {"stop at the start", "0 " + plain},
      {"stop in the middle", plain.substr(0, 1500) + " -3 " + plain.substr(1500)},
      {"stop at the end", plain + "0"},
      {"stop at the end, rest after", plain + "0 4 5\n"},
      {"text as the stop", plain.substr(0, 2100) + " x " + plain.substr(2100)},
      {"sign alone as the stop", plain.substr(0, 900) + " - 4 " + plain.substr(900)},
      {"out of range", plain.substr(0, 1200) + " 2147483648 " + plain.substr(1200)},
      {"far out of range",
       plain.substr(0, 1200) + " " + std::string(700, '9') + " 1 " + plain.substr(1200)},
      {"white space alone in a part",
       plain.substr(0, 600) + std::string(1500, ' ') + std::string(300, '\n') + plain.substr(600)},
      {"white space alone to the end", plain + std::string(2000, '\n')},
      {"no white space for long",
       plain.substr(0, 700) + std::string(1200, '0') + "17 " + plain.substr(700)},
      {"numbers longer than a part", plain.substr(0, 400) + std::string(900, '0') + "3 " +
                                         std::string(900, '0') + "0x1f " + plain.substr(400)},
  };
  std::string forms;
  const char* const pieces[] = {"+17",         "0x1F",    "010",          "2147483647",
                                "+0x7fffffff", "\t9\r\n", "000000000005", "1999999999"};
  for (std::size_t i = 0; forms.size() < 3000; ++i) {
    forms += pieces[i % std::size(pieces)];
    forms += i % 3 == 0 ? "\n" : " ";
  }
  cases.push_back({"every form", forms});
  cases.push_back({"every form, stop by 0x0", forms + "0x0 " + forms});
  cases.push_back({"every form, -0 at the end", forms + "-0"});
  return cases;
}

const unsigned thread_counts[] = {1, 2, 3, 4, 8};

TEST_F(Parts, SameAsOneThreadOnEveryFile) {
  for (const FileCase& c : file_cases()) {
    for (const unsigned threads : thread_counts) {
      // From the start, from an offset as `(read -n 3; tallyo) < file` leaves it, and behind
      // what the Input has buffered.
      for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
        MemoryFile file(c.text, threads, start);
        EXPECT_EQ(in_parts(file), one_thread(c.text, start))
            << c.name << ", " << threads << " threads, from " << start;
      }
      MemoryFile file(c.text, threads);
      EXPECT_EQ(in_parts(file, true), one_thread(c.text, 0, true))
          << c.name << ", " << threads << " threads, behind a number read";
    }
  }
}

// The bounds that the parts of `text` get.
std::vector<std::uint64_t> bounds_of(const std::string& text, unsigned threads) {
  auto& tuning = console::detail::parts_tuning();
  std::vector<std::uint64_t> seen;
  tuning.context = &seen;
  tuning.after_split = [](void* context, const std::uint64_t* bounds, std::size_t count) {
    static_cast<std::vector<std::uint64_t>*>(context)->assign(bounds, bounds + count + 1);
  };
  MemoryFile file(text, threads);
  static_cast<void>(in_parts(file));
  tuning.after_split = nullptr;
  return seen;
}

TEST_F(Parts, AStopAtEveryByteNearEachSplit) {
  const std::string plain = numbers(2000);
  for (const unsigned threads : {2u, 3u, 4u, 8u}) {
    const std::vector<std::uint64_t> bounds = bounds_of(plain, threads);
    ASSERT_EQ(bounds.size(), threads + 1) << threads;
    for (std::size_t b = 1; b + 1 < bounds.size(); ++b) {
      for (int delta = -4; delta <= 4; ++delta) {
        const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(bounds[b]) + delta);
        // A zero, a minus sign (a negative number, or a sign without one), text.
        for (const char stop : {'0', '-', 'x'}) {
          std::string text = plain;
          text[at] = stop;
          MemoryFile file(text, threads);
          EXPECT_EQ(in_parts(file), one_thread(text)) << threads << " threads, '" << stop << "' at "
                                                      << delta << " from split " << bounds[b];
        }
      }
    }
  }
}

TEST_F(Parts, ANumberAcrossASplitPointIsReadWhole) {
  const std::string plain = numbers(2000);
  const std::vector<std::uint64_t> bounds = bounds_of(plain, 4);
  ASSERT_EQ(bounds.size(), 5u);
  // Where the parts would be cut without white space: a long number around each of them.
  std::string text = plain;
  for (std::size_t b = 1; b < 4; ++b) {
    const auto at = static_cast<std::size_t>(bounds[b]);
    // The digits left of the number that stood there become ones: no stop by a 0 there.
    for (std::size_t i = at + 6; text[i] != ' ' && text[i] != '\n'; ++i) text[i] = '1';
    text.replace(at - 6, 12, " 1234567890 ");
  }
  MemoryFile file(text, 4);
  EXPECT_EQ(in_parts(file), one_thread(text));
  EXPECT_EQ(one_thread(text).taken, text.size());
  const std::vector<std::uint64_t> moved = bounds_of(text, 4);
  for (std::size_t b = 1; b + 1 < moved.size(); ++b) {
    const char before = text[static_cast<std::size_t>(moved[b]) - 1];
    EXPECT_TRUE(before == ' ' || before == '\n') << moved[b];
  }
}

// How many parts read, counted in their threads.
struct Starts {
  std::mutex lock;
  std::vector<std::size_t> parts;
};

std::size_t parts_that_start(MemoryFile& file) {
  auto& tuning = console::detail::parts_tuning();
  Starts starts;
  tuning.context = &starts;
  tuning.part_starts = [](void* context, std::size_t index) {
    auto& s = *static_cast<Starts*>(context);
    const std::lock_guard<std::mutex> hold(s.lock);
    s.parts.push_back(index);
  };
  static_cast<void>(in_parts(file));
  tuning.part_starts = nullptr;
  return starts.parts.size();
}

TEST_F(Parts, ReadInPartsFromTheLeastSizeOnOnly) {
  tuning().least_size = 1000;
  const std::string text = numbers(1003);
  // What is left from the read position on counts: 1000 bytes from offset 3, 999 from 4.
  MemoryFile exactly(text, 4, 3);
  EXPECT_EQ(parts_that_start(exactly), 4u);
  MemoryFile one_less(text, 4, 4);
  EXPECT_EQ(parts_that_start(one_less), 0u);
  MemoryFile whole(text.substr(0, 1000), 4);
  EXPECT_EQ(parts_that_start(whole), 4u);
  MemoryFile short_by_one(text.substr(0, 999), 4);
  EXPECT_EQ(parts_that_start(short_by_one), 0u);
  // One CPU: no thread, whatever the size.
  MemoryFile one_cpu(text, 1);
  EXPECT_EQ(parts_that_start(one_cpu), 0u);
  // A part is at least `least_part` long: fewer parts than CPUs in a small file.
  tuning().least_part = 400;
  MemoryFile few(text, 8);
  EXPECT_EQ(parts_that_start(few), 2u);
}

TEST_F(Parts, ASourceThatIsNoFileIsNotReadAhead) {
  const std::string text = numbers(5000);
  test::ChunkSource source(text);
  console::Input in(source);
  const console::Total total = in.read_positive_total_in_parts();
  EXPECT_EQ(total, console::Total());
  EXPECT_EQ(source.reads, 0);
  EXPECT_EQ(in.consumed(), 0u);
}

// The signals blocked in each part's thread, by the part's index.
struct Masks {
  std::mutex lock;
  std::vector<std::pair<std::size_t, sigset_t>> seen;
};

TEST_F(Parts, WorkerThreadsBlockEverySignal) {
  Masks masks;
  tuning().context = &masks;
  tuning().part_starts = [](void* context, std::size_t index) {
    auto& m = *static_cast<Masks*>(context);
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    const std::lock_guard<std::mutex> hold(m.lock);
    m.seen.emplace_back(index, now);
  };
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  MemoryFile file(numbers(4000), 8);
  const Seen seen = in_parts(file);
  EXPECT_EQ(seen, one_thread(file.text()));
  ASSERT_EQ(masks.seen.size(), 8u);
  // The signals that a thread can block, as a mask of all blocked shows them: SIGKILL and
  // SIGSTOP never are, the C library keeps a few real-time signals of its own below SIGRTMIN,
  // and qemu-user the last ones of the target.
  sigset_t all;
  sigset_t full;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, &full);
  std::vector<int> blockable;
  for (int s = 1; s <= SIGRTMAX; ++s) {
    if (sigismember(&full, s) == 1) blockable.push_back(s);
  }
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGCHLD, SIGCONT, SIGTSTP,
                      SIGTTIN, SIGWINCH, SIGRTMIN}) {
    EXPECT_EQ(sigismember(&full, s), 1) << "signal " << s;
  }
  for (const auto& [index, mask] : masks.seen) {
    for (const int s : blockable) {
      EXPECT_EQ(sigismember(&mask, s), 1) << "part " << index << ", signal " << s;
    }
  }
  // The main thread, which only waits for the parts, has its mask back.
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (const int s : blockable) EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << s;
}

// Where no thread can be started (a user's limit of processes reached), the main thread totals
// every part itself, with the same outcome. Run in a child of its own uid (CI runs as root,
// whom the limit does not bind), which says by its status whether all went as one thread.
TEST_F(Parts, WithoutThreadsTheMainThreadReadsEveryPart) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(4);
    Starts starts;
    tuning().context = &starts;
    tuning().part_starts = [](void* context, std::size_t index) {
      auto& s = *static_cast<Starts*>(context);
      const std::lock_guard<std::mutex> hold(s.lock);
      s.parts.push_back(index);
    };
    int status = 0;
    for (const FileCase& c : file_cases()) {
      starts.parts.clear();
      MemoryFile file(c.text, 4);
      if (in_parts(file) != one_thread(c.text)) status = 1;
      // Every part was read, in order, by the one thread there is.
      if (starts.parts != std::vector<std::size_t>{0, 1, 2, 3}) status = 2;
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another outcome than one thread's; 2: parts not read in "
                                       "order; 3, 4: no uid or limit of its own";
}

// A part whose total passes 2^64: each total that its reads give counted 2^40 times, as 2^40
// copies of the part would.
TEST_F(Parts, APartsTotalPasses64Bits) {
  constexpr std::uint64_t weight = std::uint64_t{1} << 40;
  tuning().weight = weight;
  std::string text;
  constexpr std::uint64_t count = 400;
  for (std::uint64_t i = 0; i < count; ++i) text += "2147483647 ";
  for (const unsigned threads : {2u, 3u, 8u}) {
    MemoryFile file(text, threads);
    console::Input in(file);
    const console::Total total = in.read_positive_total_in_parts();
    // count * (2^31 - 1) * 2^40, in two words.
    const std::uint64_t sum = count * 2147483647;
    EXPECT_EQ(total, console::Total(sum >> 24, sum << 40)) << threads;
    EXPECT_EQ(in.consumed(), text.size());
  }
}

// A file cut short or grown by another process after the split, before the parts are read
// (the instant at which it hurts most: each part's range is fixed, and its data is not there).
class PartsOfAChangingFile : public Parts {
 protected:
  void SetUp() override {
    Parts::SetUp();
    folder_ = std::make_unique<test::TempFolder>("parts");
  }
  void TearDown() override {
    folder_.reset();
    Parts::TearDown();
  }

  // The dialogue over a real file of `text` that holds `after` once it is split (cut short,
  // or grown); the offset of the descriptor afterwards.
  Seen changed_after_split(const std::string& text, const std::string& after, unsigned threads) {
    const std::string path = folder_->write("numbers", text);
    const int fd = ::open(path.c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    struct Change {
      int fd;
      const std::string& after;
      bool done;
    } change{fd, after, false};
    tuning().threads = threads;
    tuning().context = &change;
    tuning().after_split = [](void* context, const std::uint64_t*, std::size_t) {
      auto& c = *static_cast<Change*>(context);
      c.done =
          ::ftruncate(c.fd, static_cast<off_t>(c.after.size())) == 0 &&
          ::pwrite(c.fd, c.after.data(), c.after.size(), 0) == static_cast<ssize_t>(c.after.size());
    };
    DescriptorSource source(fd);
    console::Input in(source);
    test::StringSink sink;
    {
      console::Output out(sink);
      tallyo::dialogue(in, out);
    }
    EXPECT_TRUE(change.done);
    const auto offset = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_CUR)) - in.unread();
    EXPECT_EQ(offset, in.consumed());
    ::close(fd);
    return {sink.text, offset};
  }

  std::unique_ptr<test::TempFolder> folder_;
};

TEST_F(PartsOfAChangingFile, CutShortEndsWhereTheDataEnds) {
  const std::string text = numbers(3000);
  for (const unsigned threads : {2u, 3u, 4u, 8u}) {
    const std::vector<std::uint64_t> bounds = bounds_of(text, threads);
    std::vector<std::size_t> cuts = {0, 1, 10, 2999};
    for (std::size_t b = 1; b + 1 < bounds.size(); ++b) {
      for (int delta = -3; delta <= 3; ++delta) {
        cuts.push_back(static_cast<std::size_t>(static_cast<std::int64_t>(bounds[b]) + delta));
      }
    }
    for (const std::size_t cut : cuts) {
      // One thread reads what is left, a number cut in two as its first digits.
      const std::string left = text.substr(0, cut);
      EXPECT_EQ(changed_after_split(text, left, threads), one_thread(left))
          << threads << " threads, cut at " << cut;
    }
  }
}

// pread() fills what is asked and no byte more, up to the file's end, from any offset; the
// offset of read() stays where it was.
TEST_F(PartsOfAChangingFile, ReadAtWritesNothingPastWhatIsAsked) {
  const std::string text = numbers(100);
  const std::string path = folder_->write("hundred", text);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
  console::posix::DescriptorFile file(fd);
  EXPECT_EQ(file.size(), 100u);
  EXPECT_EQ(file.offset(), 7u);
  struct Case {
    std::uint64_t at;
    std::size_t asked;
    std::size_t given;
  };
  for (const Case c : {Case{0, 64, 64}, Case{10, 64, 64}, Case{90, 64, 10}, Case{100, 64, 0},
                       Case{1000, 64, 0}, Case{99, 1, 1}, Case{5, 0, 0}}) {
    char buffer[64 + 16];
    std::memset(buffer, 0xA5, sizeof buffer);
    EXPECT_EQ(file.read_at(c.at, buffer, c.asked), c.given) << c.at;
    const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(c.at, 100));
    EXPECT_EQ(std::string(buffer, c.given), text.substr(at, c.given));
    for (std::size_t i = c.given; i < sizeof buffer; ++i) {
      EXPECT_EQ(static_cast<unsigned char>(buffer[i]), 0xA5) << c.at << ": byte " << i;
    }
  }
  EXPECT_EQ(file.offset(), 7u);
  EXPECT_TRUE(file.regular());
  ::close(fd);
}

TEST_F(PartsOfAChangingFile, GrownGoesOnAfterTheLastPart) {
  const std::string text = numbers(3000);
  for (const unsigned threads : {2u, 4u}) {
    // More numbers and a stop, read by the one thread after the parts.
    const std::string grown = text + numbers(2000, 7) + "0 5";
    EXPECT_EQ(changed_after_split(text, grown, threads), one_thread(grown)) << threads;
  }
}

}  // namespace
