# Cross-compiling for Linux on arm64 with Debian's g++-aarch64-linux-gnu; qemu-user runs the
# results for the tests (ctest starts every test through the emulator). The target's C and
# C++ libraries lie in the cross compiler's folder: a program linked against them
# dynamically runs under the emulator through the target's loader,
#   qemu-aarch64 /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 --library-path ... PROGRAM
include(${CMAKE_CURRENT_LIST_DIR}/CrossCompiler.cmake)
debian_cross_target(aarch64 aarch64-linux-gnu arm64 qemu-aarch64)
