# Cross-compiling for Linux on arm64 with Debian's g++-aarch64-linux-gnu; qemu-user runs the
# results for the tests (ctest starts every test through the emulator). The target's C and
# C++ libraries lie in the cross compiler's folder: a program linked against them
# dynamically runs under the emulator through the target's loader,
#   qemu-aarch64 /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 --library-path ... PROGRAM
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/CrossCompiler.cmake)
cross_compiler(aarch64-linux-gnu-g++ g++-aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Only the tests need the emulator: without it the programs and the package are built all
# the same (CMakeLists.txt says what is missing).
find_program(CONSOLE_PROGRAMS_QEMU_AARCH64 qemu-aarch64)
set(CONSOLE_PROGRAMS_EMULATOR_PACKAGE "qemu-aarch64 (Debian package qemu-user)")
if(CONSOLE_PROGRAMS_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_PROGRAMS_QEMU_AARCH64})
endif()
