// The table of run kernels, chosen by what the CPU has.

#include <cstring>
#include <iterator>

#include "run_kernel.hpp"

namespace console::detail {

namespace {

bool always() {
  return true;
}

// One exact read after the other, where no kernel is there or the CPU can run none.
const RunKernel exact{"exact", always, nullptr, nullptr};

// Best first.
const RunKernel* const all_kernels[] = {
#if defined(__x86_64__) || defined(__i386__)
    &avx2_kernel,
    &sse41_kernel,
#endif
#if defined(__aarch64__)
    &neon_kernel,
#endif
    &exact,
};

const RunKernel* chosen = nullptr;

}  // namespace

std::size_t run_kernels(const RunKernel** kernels) {
  static RunKernel table[std::size(all_kernels)];
  static std::size_t count = 0;
  if (count == 0) {
    for (const RunKernel* kernel : all_kernels) {
      if (kernel->supported()) table[count++] = *kernel;
    }
  }
  *kernels = table;
  return count;
}

const RunKernel& run_kernel() {
  if (chosen == nullptr) {
    const RunKernel* kernels;
    run_kernels(&kernels);
    chosen = &kernels[0];
  }
  return *chosen;
}

bool choose_run_kernel(const char* name) {
  const RunKernel* kernels;
  const std::size_t count = run_kernels(&kernels);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(kernels[i].name, name) == 0) {
      chosen = &kernels[i];
      return true;
    }
  }
  return false;
}

}  // namespace console::detail
