// A long run of numbers in a regular file, totalled in parts by threads at once: only a program
// that totals (tallyo) links it.
//
// Each part starts right after white space and ends with it, so that no number crosses from
// one part into the next and each part's bytes, read alone, read as they do in the whole file:
// a part's own Input gives the same total and stops at the same number as the one Input would
// have there. The parts are added in order up to the first that stops (a number that is not
// positive, text, a number out of range) or whose data ends short; from just after the last
// positive number of that part, the one Input reads on as it always does, so that the stop,
// its message and the offset left to the next program come from the same code as without
// parts.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "console/input.hpp"
#include "parts.hpp"
#include "run_kernel.hpp"

namespace console {

detail::PartsTuning& detail::parts_tuning() {
  static PartsTuning tuning;
  return tuning;
}

namespace {

constexpr bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// a + b, in two words.
void add_total(Total& sum, const Total& more) {
  sum.add(more.low());
  sum = Total(sum.high() + more.high(), sum.low());
}

// a * b added to `sum`, exactly, from 32-bit halves (no 32-bit target has a 128-bit type).
void add_product(Total& sum, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32, b0 = b & 0xFFFFFFFF, b1 = b >> 32;
  const std::uint64_t low = a0 * b0, middle1 = a1 * b0, middle2 = a0 * b1, high = a1 * b1;
  const std::uint64_t middle = (low >> 32) + (middle1 & 0xFFFFFFFF) + (middle2 & 0xFFFFFFFF);
  const Total product(high + (middle1 >> 32) + (middle2 >> 32) + (middle >> 32),
                      (middle << 32) | (low & 0xFFFFFFFF));
  add_total(sum, product);
}

struct Part {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  Total total;
  // Ended at its end in positive numbers and white space alone, with all of its data read.
  bool whole = false;
  // Otherwise: the offset in the file right after the last positive number it took, where the
  // one Input goes on.
  std::uint64_t resume = 0;
};

// One part's bytes as a source. Once a part before it has stopped, it gives nothing more.
class PartSource final : public Source {
 public:
  PartSource(FileAccess& file, const Part& part, std::size_t index,
             const std::atomic<std::size_t>& first_stop) noexcept
      : file_(file), at_(part.begin), end_(part.end), index_(index), first_stop_(first_stop) {}

  std::size_t read(char* buffer, std::size_t size) override {
    if (at_ == end_ || cut_) return 0;
    if (first_stop_.load(std::memory_order_relaxed) < index_) {
      cut_ = true;
      return 0;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - at_));
    const std::size_t got = file_.read_at(at_, buffer, want);
    // The file ends before the part does (cut short since it was split), or the read failed.
    if (got == 0) cut_ = true;
    at_ += got;
    return got;
  }

  // A part is a piece of a regular file.
  bool reads_wait() override { return false; }

  // Whether the part's data ended before its end, or was not read to it.
  bool cut() const noexcept { return cut_; }

 private:
  FileAccess& file_;
  std::uint64_t at_;
  std::uint64_t end_;
  std::size_t index_;
  const std::atomic<std::size_t>& first_stop_;
  bool cut_ = false;
};

void total_part(FileAccess& file, Part& part, std::size_t index,
                std::atomic<std::size_t>& first_stop, const std::atomic<bool>& go) {
  // Nothing is touched until every thread is started: a page fault here would wait for each
  // mapping of the next thread's stack.
  go.wait(false, std::memory_order_acquire);
  const detail::PartsTuning& tuning = detail::parts_tuning();
  if (tuning.part_starts != nullptr) tuning.part_starts(tuning.context, index);
  PartSource source(file, part, index, first_stop);
  // The Input holds its buffer itself: a quarter of a MiB of the thread's stack.
  Input in(source);
  for (;;) {
    std::uint64_t run_end = 0;
    const Input::WholeTotal run = in.read_positive_total(run_end);
    add_product(part.total, run.total, tuning.weight);
    if (run.status == ReadStatus::ok && !run.stopped) continue;
    if (run.status == ReadStatus::end_of_input && !source.cut()) {
      part.whole = true;
      return;
    }
    part.resume = part.begin + run_end;
    // The parts after this one are not needed: they give up at their next read.
    std::size_t first = first_stop.load(std::memory_order_relaxed);
    while (index < first &&
           !first_stop.compare_exchange_weak(first, index, std::memory_order_relaxed)) {
    }
    return;
  }
}

// The first offset from `at` on, up to `limit`, that follows white space; 0 for none.
std::uint64_t after_space(FileAccess& file, std::uint64_t at, std::uint64_t limit) {
  char window[4096];
  std::uint64_t from = at - 1;
  while (from < limit) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof window, limit - from));
    const std::size_t got = file.read_at(from, window, want);
    if (got == 0) return 0;
    for (std::size_t i = 0; i < got; ++i) {
      if (is_space(window[i])) return from + i + 1;
    }
    from += got;
  }
  return 0;
}

// The bounds of the parts of [start, size): `count` parts or fewer, each ending right after
// white space, the last at `size`.
std::vector<std::uint64_t> split(FileAccess& file, std::uint64_t start, std::uint64_t size,
                                 std::size_t count) {
  std::vector<std::uint64_t> bounds{start};
  const std::uint64_t length = size - start;
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint64_t nominal = start + length / count * i + length % count * i / count;
    if (nominal <= bounds.back()) continue;
    // A part without white space near its nominal start joins the part before.
    const std::uint64_t limit = std::min(size, nominal + (std::uint64_t{1} << 16));
    const std::uint64_t bound = after_space(file, nominal, limit);
    if (bound != 0 && bound < size) bounds.push_back(bound);
  }
  bounds.push_back(size);
  return bounds;
}

}  // namespace

Total Input::read_positive_total_in_parts() {
  FileAccess* const file = source_.file_access();
  if (file == nullptr) return {};
  const detail::PartsTuning& tuning = detail::parts_tuning();
  const std::uint64_t offset = file->offset();
  const std::uint64_t size = file->size();
  if (offset < unread() || offset > size) return {};
  // The read position: what is buffered but not taken is part of the file still to be read.
  const std::uint64_t start = offset - unread();
  const std::uint64_t length = size - start;
  if (length < tuning.least_size) return {};
  const unsigned threads = tuning.threads != 0 ? tuning.threads : file->threads();
  if (threads < 2) return {};
  const auto count = static_cast<std::size_t>(
      std::min<std::uint64_t>(threads, std::max<std::uint64_t>(length / tuning.least_part, 2)));
  std::vector<std::uint64_t> bounds;
  std::vector<Part> parts;
  std::vector<std::thread> workers;
  try {
    bounds = split(*file, start, size, count);
    parts.resize(bounds.size() - 1);
    workers.reserve(parts.size());
  } catch (const std::bad_alloc&) {
    // Without memory for the parts, the one Input reads the file as it always does.
    return {};
  }
  if (tuning.after_split != nullptr) {
    tuning.after_split(tuning.context, bounds.data(), bounds.size() - 1);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].begin = bounds[i];
    parts[i].end = bounds[i + 1];
  }
  // Chosen here, once, before the threads read it.
  static_cast<void>(detail::run_kernel());
  std::atomic<std::size_t> first_stop{parts.size()};
  std::atomic<bool> go{false};
  {
    // Every signal is blocked in the workers, which inherit the mask they are started with: a
    // signal reaches the main thread as it does without them, and acts there.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      for (std::size_t i = 0; i < parts.size(); ++i) {
        workers.emplace_back(total_part, std::ref(*file), std::ref(parts[i]), i,
                             std::ref(first_stop), std::cref(go));
      }
    } catch (const std::exception&) {
      // No thread for the parts that are left (none to be had, or no memory for one): the
      // main thread totals them itself.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  // The main thread only waits: a worker that the scheduler puts on its CPU has it to itself.
  go.store(true, std::memory_order_release);
  go.notify_all();
  for (std::size_t i = workers.size(); i < parts.size(); ++i) {
    total_part(*file, parts[i], i, first_stop, go);
  }
  for (std::thread& worker : workers) worker.join();

  Total sum;
  std::uint64_t resume = size;
  for (const Part& part : parts) {
    add_total(sum, part.total);
    if (!part.whole) {
      resume = part.resume;
      break;
    }
  }
  // The read goes on at `resume`, set once: the parts' reads have left the offset alone.
  if (!file->seek(resume)) return {};
  skip_ahead(resume - start);
  return sum;
}

}  // namespace console
