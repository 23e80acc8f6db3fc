#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "parts.hpp"
#include "support/memory_streams.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

// tallyo with a large regular file as its standard input, which it totals in parts, one thread
// a CPU: the same text and the same offset left to the next program as with one CPU.
namespace {

// The size from which the program reads in parts.
const std::uint64_t least_size = console::detail::PartsTuning{}.least_size;

unsigned cpus_here() {
  cpu_set_t set;
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

struct FileRun {
  std::string out;
  std::uint64_t offset = 0;  // of standard input, after the program
  friend bool operator==(const FileRun&, const FileRun&) = default;
};

void PrintTo(const FileRun& r, std::ostream* os) {
  *os << test::visible(r.out) << " leaving the offset at " << r.offset;
}

// tallyo on `path` from `start` on, on `cpus` CPUs.
FileRun run_on_file(const std::string& path, std::uint64_t start, unsigned cpus,
                    std::vector<std::string> wrapper = {}) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(::lseek(fd, static_cast<off_t>(start), SEEK_SET), static_cast<off_t>(start));
  test::Options options;
  options.input_fd = fd;
  options.cpus = cpus;
  options.wrapper = std::move(wrapper);
  // LeakSanitizer's look at the end starts a thread of its own, and cannot look under ptrace.
  options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
  const test::Outcome run = test::run_program(TALLYO_PATH, "", options);
  EXPECT_TRUE(run.exited_zero()) << run.wait_status << " " << run.err;
  EXPECT_EQ(run.err, "");
  FileRun result{run.out, static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_CUR))};
  ::close(fd);
  return result;
}

// Numbers of a kind, one a line or blank, up to `size` bytes, ending in a line end.
std::string numbers(std::uint64_t size, const std::string& kind, unsigned seed = 35) {
  std::mt19937 random(seed);
  std::string text;
  text.reserve(static_cast<std::size_t>(size) + 16);
  const char* const forms[] = {"+%", "0x%", "0%", "%", "\t%\r", "000%"};
  while (text.size() < size) {
    std::uint32_t n = 0;
    std::string number;
    if (kind == "ten") {
      n = 2000000000 + static_cast<std::uint32_t>(random() % 147483648);
      number = std::to_string(n);
    } else {
      n = 1 + static_cast<std::uint32_t>(random() % 2000000);
      number = std::to_string(n);
    }
    if (kind == "mixed") {
      const std::string form = forms[random() % std::size(forms)];
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", n);
      char octal[16];
      std::snprintf(octal, sizeof octal, "%o", n);
      const std::string digits = form == "0x%"                                ? hex
                                 : form.rfind("0%", 0) == 0 || form == "000%" ? octal
                                                                              : number;
      number = form.substr(0, form.find('%')) + digits + form.substr(form.find('%') + 1);
    }
    text += number;
    text += random() % 4 == 0 ? ' ' : '\n';
  }
  text.resize(static_cast<std::size_t>(size) - 1);
  while (!text.empty() && text.back() != ' ' && text.back() != '\n') text.pop_back();
  text.resize(static_cast<std::size_t>(size), '\n');
  return text;
}

// `text` with `insert` at the first line end from `fraction` of it on.
std::string with_at(std::string text, double fraction, const std::string& insert) {
  const auto at =
      text.find('\n', static_cast<std::size_t>(static_cast<double>(text.size()) * fraction));
  return text.insert(at + 1, insert);
}

struct FileCase {
  const char* name;
  std::string (*make)();
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

const std::uint64_t one_and_a_half = least_size + least_size / 2;

const FileCase file_cases[] = {
    {"uniform", [] { return numbers(one_and_a_half, "uniform"); }},
    {"ten_digits", [] { return numbers(one_and_a_half, "ten"); }},
    {"mixed_forms", [] { return numbers(one_and_a_half, "mixed"); }},
    {"stop_at_60_percent", [] { return with_at(numbers(one_and_a_half, "uniform"), 0.6, "0\n"); }},
    {"stop_near_the_end",
     [] { return with_at(numbers(one_and_a_half, "uniform"), 0.999, "-5 and the rest\n"); }},
    {"stop_in_the_first_part",
     [] { return with_at(numbers(one_and_a_half, "mixed"), 0.01, "0x0\n"); }},
    {"text_at_30_percent", [] { return with_at(numbers(one_and_a_half, "ten"), 0.3, "abc\n"); }},
    {"out_of_range_at_80_percent",
     [] { return with_at(numbers(one_and_a_half, "uniform"), 0.8, "4294967296\n"); }},
    {"exactly_the_least_size", [] { return numbers(least_size, "uniform"); }},
    {"one_byte_less", [] { return numbers(least_size - 1, "uniform"); }},
};

class TallyoFile : public testing::TestWithParam<FileCase> {};

TEST_P(TallyoFile, SameAsOneCpu) {
  test::TempFolder folder("tallyo-file");
  const std::string path = folder.write("numbers", GetParam().make());
  const unsigned here = cpus_here();
  // From the start, and from an offset as `(read -n 3; tallyo) < file` leaves it.
  for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{3}}) {
    const FileRun one = run_on_file(path, start, 1);
    EXPECT_NE(one.out.find("Sum: "), std::string::npos) << one.out;
    for (const unsigned cpus : {2u, 3u, 4u, 8u}) {
      // A machine with fewer CPUs runs as many as it has.
      if (cpus > here) break;
      EXPECT_EQ(run_on_file(path, start, cpus), one) << cpus << " CPUs, from " << start;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TallyoFile, testing::ValuesIn(file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// strace's path, or "" where it is missing.
std::string strace_path() {
  const char* path = std::getenv("PATH");
  std::string paths = path == nullptr ? "/usr/bin:/bin" : path;
  for (std::size_t at = 0; at <= paths.size();) {
    const std::size_t colon = std::min(paths.find(':', at), paths.size());
    const std::string candidate = paths.substr(at, colon - at) + "/strace";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return "";
}

// The threads that a run started, followed by strace into a file a thread, and for each of
// them the mask it set first (glibc's start of a thread sets the mask it was started with).
struct Threads {
  std::size_t started = 0;
  std::vector<std::string> first_masks;
};

Threads traced(const std::string& folder, const std::string& strace, const std::string& input_path,
               unsigned cpus, bool piped) {
  // A folder of its own for each run's files, "trace.ID", one for each thread.
  const std::string traces = folder + "/traces-" + std::to_string(cpus) + (piped ? "p" : "f");
  std::filesystem::remove_all(traces);
  std::filesystem::create_directory(traces);
  const std::vector<std::string> wrapper = {
      strace, "-ff", "-qq", "-e", "trace=clone,clone3,rt_sigprocmask", "-o", traces + "/trace"};
  if (piped) {
    std::ifstream in(input_path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    test::Options options;
    options.cpus = cpus;
    options.wrapper = wrapper;
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    const test::Outcome run = test::run_program(TALLYO_PATH, text, options);
    EXPECT_TRUE(run.exited_zero()) << run.err;
  } else {
    static_cast<void>(run_on_file(input_path, 0, cpus, wrapper));
  }
  // The threads are those that a clone of another gave; the program is the one left.
  std::map<std::string, std::string> trace_of;  // by thread id
  std::set<std::string> cloned;
  for (const auto& entry : std::filesystem::directory_iterator(traces)) {
    const std::string name = entry.path().filename().string();
    const std::string id = name.substr(name.find('.') + 1);
    std::ifstream in(entry.path());
    const std::string trace((std::istreambuf_iterator<char>(in)), {});
    trace_of[id] = trace;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("clone", 0) != 0) continue;
      const std::size_t equals = line.rfind("= ");
      if (equals != std::string::npos) cloned.insert(line.substr(equals + 2));
    }
  }
  Threads threads;
  EXPECT_EQ(trace_of.size(), cloned.size() + 1) << "the program and its threads";
  threads.started = cloned.size();
  for (const std::string& id : cloned) {
    std::istringstream lines(trace_of[id]);
    std::string first;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("rt_sigprocmask(SIG_SETMASK, ", 0) == 0) {
        first = line;
        break;
      }
    }
    threads.first_masks.push_back(first);
  }
  return threads;
}

TEST(TallyoThreads, StartedOnlyWhereTheyPayWithEverySignalBlocked) {
#ifdef PROGRAM_EMULATOR
  GTEST_SKIP() << "strace cannot run under an emulator (qemu-user has no ptrace)";
#endif
  const std::string strace = strace_path();
  if (strace.empty()) GTEST_SKIP() << "missing strace (Debian package strace)";
  test::TempFolder folder("tallyo-threads");
  const std::string large = folder.write("large", numbers(least_size, "uniform"));
  const std::string less = folder.write("less", numbers(least_size - 1, "uniform"));
  const std::string small = folder.write("small", "3 4 0\n");
  const unsigned here = cpus_here();
  struct Row {
    const char* what;
    const std::string& path;
    unsigned cpus;
    bool piped;
    bool threads;
  };
  const Row rows[] = {
      {"a file of the least size", large, 0, false, here > 1},
      {"a file of the least size on one CPU", large, 1, false, false},
      {"a file of one byte less", less, 0, false, false},
      {"a small file", small, 0, false, false},
      {"a pipe", large, 0, true, false},
  };
  for (const Row& row : rows) {
    const Threads threads = traced(folder.path(""), strace, row.path, row.cpus, row.piped);
    if (!row.threads) {
      EXPECT_EQ(threads.started, 0u) << row.what;
      continue;
    }
    // A thread a part, no more than the CPUs.
    EXPECT_GE(threads.started, 2u) << row.what;
    EXPECT_LE(threads.started, here) << row.what;
    for (const std::string& mask : threads.first_masks) {
      // All blocked but what cannot be (KILL, STOP) and glibc's own (RTMIN, RT_1).
      EXPECT_EQ(mask.rfind("rt_sigprocmask(SIG_SETMASK, ~[KILL STOP RTMIN RT_1], ", 0), 0u)
          << row.what << ": " << mask;
    }
  }
}

}  // namespace
