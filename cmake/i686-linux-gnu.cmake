# Cross-compiling for Linux on i386 (32-bit x86) with Debian's g++-i686-linux-gnu. An x86-64
# machine runs the results itself, without an emulator; a program linked dynamically against
# the target's libraries (in the cross compiler's folder) runs through the target's loader,
#   /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib PROGRAM
include(${CMAKE_CURRENT_LIST_DIR}/CrossCompiler.cmake)
debian_cross_target(i686 i686-linux-gnu i386)
