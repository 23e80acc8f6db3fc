// The tests run as the architecture that the build is for: a cross build's tests are the
// target's programs, run under its emulator (or, for i386, by the x86-64 machine itself),
// never the build machine's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The architecture that the compiler built this for, as Debian names it.
std::string built_for() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__i386__)
  return "i386";
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "arm64";
#elif defined(__arm__) && defined(__ARM_PCS_VFP) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "armhf";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64el";
#else
  return "another";
#endif
}

TEST(Target, TheTestsRunAsTheArchitectureOfTheBuild) {
  const std::string expected = DEBIAN_ARCHITECTURE;
  if (expected.empty()) {
    GTEST_SKIP() << "skipped: missing dpkg (Debian package dpkg), which names this machine's "
                    "architecture";
  }
  EXPECT_EQ(built_for(), expected);
  // What the running processor does, beside what the compiler said: the byte order of a
  // word in memory and the width of an address.
  const std::uint32_t word = 0x01020304;
  unsigned char first = 0;
  std::memcpy(&first, &word, 1);
  EXPECT_EQ(first, expected == "s390x" ? 0x01 : 0x04) << "byte order";
  const bool narrow = expected == "i386" || expected == "armhf";
  EXPECT_EQ(sizeof(void*), narrow ? 4u : 8u);
}

}  // namespace
