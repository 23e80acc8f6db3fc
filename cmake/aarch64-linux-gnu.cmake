# Cross-compiling for Linux on arm64 with Debian's g++-aarch64-linux-gnu; qemu-user runs the
# results for the tests (ctest starts every test through the emulator). The target's C and
# C++ libraries lie in the cross compiler's folder: a program linked against them
# dynamically runs under the emulator through the target's loader,
#   qemu-aarch64 /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 --library-path ... PROGRAM
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
find_program(CONSOLE_PROGRAMS_CROSS_CXX aarch64-linux-gnu-g++)
if(NOT CONSOLE_PROGRAMS_CROSS_CXX)
  message(FATAL_ERROR "This build needs aarch64-linux-gnu-g++: install Debian's g++-aarch64-linux-gnu")
endif()
set(CMAKE_CXX_COMPILER ${CONSOLE_PROGRAMS_CROSS_CXX})
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(CONSOLE_PROGRAMS_QEMU_AARCH64 qemu-aarch64)
if(NOT CONSOLE_PROGRAMS_QEMU_AARCH64)
  message(FATAL_ERROR "The arm64 build runs its tests under qemu-aarch64: install Debian's qemu-user")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_PROGRAMS_QEMU_AARCH64})
