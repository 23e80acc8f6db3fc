// The console library's reads from memory, beside the C and C++ libraries' converters on the
// same text: ten thousand numbers a round.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/input.hpp"
#include "run_kernel.hpp"

namespace {

// Times several ways of turning the same in-memory text into numbers, whole and real. Each text is
// built once from a fixed seed and shared by its group of benchmarks, so that they parse identical
// bytes. The console reads pull the text through a Source, which is made anew with its Input in
// each iteration because a pass uses both up; the other converters work on the string directly or
// on one copied line at a time. Each pass adds up its numbers and hands the sum to DoNotOptimize,
// so that the compiler cannot drop the parsing.
class TextSource final : public console::Source {
 public:
  // Only a reference is kept, so the string must outlive the source; the static texts below do.
  explicit TextSource(const std::string& text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // copy() gives the smaller of `size` and what is left. Once pos_ reaches the text's size it
    // gives 0, which a Source uses to say that the input has ended.
    const std::size_t n = text_.copy(buffer, size, pos_);
    pos_ += n;
    return n;
  }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
};

constexpr int count = 10000;

const std::string& whole_text() {
  static const std::string text = [] {
    std::mt19937 random(1);
    std::string t;
    for (int i = 0; i < count; ++i) {
      // One to seven digits keep each number within 32 bits and within what the inline path of
      // read_whole() takes.
      const auto digits = static_cast<unsigned>(1 + random() % 7);
      unsigned long low = 1, high = 9;
      // For three digits this gives 100 to 999. No number starts with 0, which strtol with base 0
      // and sscanf's %i would take as an octal prefix.
      for (unsigned d = 1; d < digits; ++d) low *= 10, high = high * 10 + 9;
      t += std::to_string(low + random() % (high - low + 1)) + "\n";
    }
    return t;
  }();
  return text;
}

const std::string& real_text() {
  static const std::string text = [] {
    std::mt19937 random(2);
    std::string t;
    char line[32];
    for (int i = 0; i < count; ++i) {
      // The fraction is padded to three digits, so 7 becomes ".007". The longest line,
      // "-99999.999" with its line end, fits the buffer easily.
      std::snprintf(line, sizeof line, "%s%u.%03u\n", random() % 2 ? "-" : "",
                    static_cast<unsigned>(random() % 100000),
                    static_cast<unsigned>(random() % 1000));
      t += line;
    }
    return t;
  }();
  return text;
}

void WholeRead(benchmark::State& state) {
  for (auto _ : state) {
    TextSource source(whole_text());
    console::Input in(source);
    long sum = 0;
    for (auto r = in.read_whole(); r; r = in.read_whole()) sum += r.value;
    benchmark::DoNotOptimize(sum);
  }
  // Counted in numbers rather than passes, so the reported rate is numbers per second.
  state.SetItemsProcessed(state.iterations() * count);
}

void WholeStrtol(benchmark::State& state) {
  for (auto _ : state) {
    const char* p = whole_text().c_str();
    char* end;
    long sum = 0;
    // strtol skips the line ends itself. At the last one it finds no number and sets `end` back to
    // `p`, which ends the loop.
    for (long v = std::strtol(p, &end, 0); end != p; v = std::strtol(p, &end, 0)) {
      sum += v;
      p = end;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void WholeFromChars(benchmark::State& state) {
  const std::string& text = whole_text();
  for (auto _ : state) {
    const char* p = text.data();
    const char* const end = p + text.size();
    long sum = 0;
    while (p < end) {
      int v = 0;
      // The 1 steps over the line end, so after the last number `p` equals `end`.
      p = std::from_chars(p, end, v).ptr + 1;  // from_chars takes no white space
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// sscanf is given one line at a time, as a NUL-terminated copy: given the whole remaining
// text, glibc's sscanf measures all of it for every number.
template <class Each>
void for_each_line(const std::string& text, Each each) {
  char line[64];
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // Every line, the last included, must end in '\n' and be shorter than the buffer; both
    // generated texts keep to this.
    const std::size_t length = end - start;
    text.copy(line, length, start);
    line[length] = '\0';
    each(line);
    start = end + 1;
  }
}

void WholeSscanf(benchmark::State& state) {
  for (auto _ : state) {
    long sum = 0;
    for_each_line(whole_text(), [&](const char* line) {
      int v = 0;
      if (std::sscanf(line, "%i", &v) == 1) sum += v;
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// The total of runs with each kernel that this CPU has, as tallyo totals; the text has no 0,
// so that the runs go to its end.
void WholeTotal(benchmark::State& state, const char* kernel) {
  // The kernel is chosen before the timed loop, so its selection is not measured.
  if (!console::detail::choose_run_kernel(kernel)) {
    state.SkipWithError("not on this CPU");
    return;
  }
  for (auto _ : state) {
    TextSource source(whole_text());
    console::Input in(source);
    std::uint64_t sum = 0;
    for (;;) {
      const auto run = in.read_positive_total();
      sum += run.total;
      // A call may return early with status ok and `stopped` false, so only these two conditions
      // end the pass.
      if (run.stopped || run.status != console::ReadStatus::ok) break;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void RealRead(benchmark::State& state) {
  for (auto _ : state) {
    TextSource source(real_text());
    console::Input in(source);
    double sum = 0;
    for (auto r = in.read_real(); r; r = in.read_real()) sum += r.value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void RealStrtof(benchmark::State& state) {
  for (auto _ : state) {
    const char* p = real_text().c_str();
    char* end;
    double sum = 0;
    for (float v = std::strtof(p, &end); end != p; v = std::strtof(p, &end)) {
      sum += v;
      p = end;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void RealFromChars(benchmark::State& state) {
  const std::string& text = real_text();
  for (auto _ : state) {
    const char* p = text.data();
    const char* const end = p + text.size();
    double sum = 0;
    while (p < end) {
      float v = 0;
      // from_chars reads a leading minus itself but would refuse a plus, which the text never has.
      p = std::from_chars(p, end, v).ptr + 1;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void RealSscanf(benchmark::State& state) {
  for (auto _ : state) {
    double sum = 0;
    for_each_line(real_text(), [&](const char* line) {
      float v = 0;
      if (std::sscanf(line, "%f", &v) == 1) sum += v;
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(WholeRead);
BENCHMARK(WholeStrtol);
BENCHMARK(WholeFromChars);
BENCHMARK(WholeSscanf);
// The middle argument only names the benchmark; the string is what choose_run_kernel() receives.
BENCHMARK_CAPTURE(WholeTotal, avx512, "avx512");
BENCHMARK_CAPTURE(WholeTotal, avx2, "avx2");
BENCHMARK_CAPTURE(WholeTotal, sse41, "sse4.1");
BENCHMARK_CAPTURE(WholeTotal, neon, "neon");
BENCHMARK_CAPTURE(WholeTotal, exact, "exact");
BENCHMARK(RealRead);
BENCHMARK(RealStrtof);
BENCHMARK(RealFromChars);
BENCHMARK(RealSscanf);

}  // namespace

BENCHMARK_MAIN();
