// The table of run kernels, and the choice among them by what the CPU has.

#include <cstring>
#include <iterator>

#include "run_kernel.hpp"

#if CONSOLE_RUN_NEON && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace console::detail {

namespace {

bool always(const CpuFeatures&) {
  return true;
}

// One exact read after the other, where no kernel is there or the CPU can run none.
const RunKernel exact{"exact", always, nullptr, false, false};

// Best first.
const RunKernel* const all_kernels[] = {
#if CONSOLE_RUN_X86
    &avx512_kernel, &avx2_kernel, &sse41_kernel,
#endif
#if CONSOLE_RUN_NEON
    &neon_kernel,
#endif
    &exact,
};

// Null until the first run_kernel() or a successful choose_run_kernel(); it then points into
// static storage, so it never dangles.
const RunKernel* chosen = nullptr;

}  // namespace

CpuFeatures cpu_features() {
  // Every feature starts false, so a build with neither kernel family reports none, and only
  // "exact" accepts it.
  CpuFeatures f;
#if CONSOLE_RUN_X86
  // Fills the data that __builtin_cpu_supports reads, which a call from a static initializer could
  // otherwise find unset.
  __builtin_cpu_init();
  f.sse41 = __builtin_cpu_supports("sse4.1");
  f.popcnt = __builtin_cpu_supports("popcnt");
  f.avx2 = __builtin_cpu_supports("avx2");
  f.bmi = __builtin_cpu_supports("bmi");
  f.bmi2 = __builtin_cpu_supports("bmi2");
  f.avx512bw = __builtin_cpu_supports("avx512bw");
  f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
  f.avx512vnni = __builtin_cpu_supports("avx512vnni");
#endif
#if CONSOLE_RUN_NEON
#if defined(__linux__) && defined(HWCAP_ASIMD)
  f.asimd = (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
#else
  f.asimd = true;  // every arm64 CPU has it
#endif
#endif
  return f;
}

std::size_t all_run_kernels(const RunKernel* const** kernels) {
  *kernels = all_kernels;
  return std::size(all_kernels);
}

const RunKernel& best_run_kernel(const CpuFeatures& features) {
  // The first match wins, so the array's order is the ranking: on arm64 with asimd false, neon
  // declines and exact is returned.
  for (const RunKernel* kernel : all_kernels) {
    if (kernel->runs_on(features)) return *kernel;
  }
  return exact;
}

std::size_t run_kernels(const RunKernel** kernels) {
  static RunKernel table[std::size(all_kernels)];
  static std::size_t count = 0;
  // Filled on the first call alone. "exact" accepts every CPU, so count is at least 1 afterwards
  // and zero can mean not yet filled.
  if (count == 0) {
    const CpuFeatures features = cpu_features();
    for (const RunKernel* kernel : all_kernels) {
      if (kernel->runs_on(features)) table[count++] = *kernel;
    }
  }
  *kernels = table;
  return count;
}

const RunKernel& run_kernel() {
  if (chosen == nullptr) chosen = &best_run_kernel(cpu_features());
  return *chosen;
}

bool choose_run_kernel(const char* name) {
  const RunKernel* kernels;
  const std::size_t count = run_kernels(&kernels);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(kernels[i].name, name) == 0) {
      // This points at the copy in run_kernels' static table, while best_run_kernel returns the
      // original object, so compare kernels by name, not by address.
      chosen = &kernels[i];
      return true;
    }
  }
  // An unknown name ends here too, and the earlier choice stays in force.
  return false;
}

}  // namespace console::detail
