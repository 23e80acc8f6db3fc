# Cross-compiling for Linux on s390x (64-bit, big-endian) with Debian's g++-s390x-linux-gnu;
# qemu-s390x runs the results for the tests, as with arm64 (cmake/aarch64-linux-gnu.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/CrossCompiler.cmake)
debian_cross_target(s390x s390x-linux-gnu s390x qemu-s390x)
