# cross_compiler(NAME PACKAGE): the cross compiler NAME, from the Debian package PACKAGE, as
# CMAKE_CXX_COMPILER; for the toolchain files. A missing compiler is an error, yet not a
# fatal one here: CMake goes on to say only that it found no compiler, rather than that it
# found no Ninja either.
macro(cross_compiler name package)
  find_program(CONSOLE_PROGRAMS_CROSS_CXX ${name})
  if(CONSOLE_PROGRAMS_CROSS_CXX)
    set(CMAKE_CXX_COMPILER ${CONSOLE_PROGRAMS_CROSS_CXX})
  else()
    # CMake reads a toolchain file twice: the error is said once.
    get_property(said GLOBAL PROPERTY CONSOLE_PROGRAMS_NO_COMPILER)
    if(NOT said)
      set_property(GLOBAL PROPERTY CONSOLE_PROGRAMS_NO_COMPILER TRUE)
      message(SEND_ERROR "This build needs ${name}: install Debian's ${package}")
    endif()
    set(CMAKE_CXX_COMPILER ${name})
  endif()
endmacro()

# debian_cross_target(PROCESSOR TRIPLET ARCHITECTURE [EMULATOR]): Linux on PROCESSOR with
# Debian's g++-TRIPLET, whose C and C++ libraries for the target lie in /usr/TRIPLET; the
# Debian architecture ARCHITECTURE is the package's, and the one the tests check that they
# run as. EMULATOR (qemu-user's qemu-ARCH) runs the tests, ctest starting each through it;
# without it the programs and the package are built all the same (CMakeLists.txt says what
# is missing). A target that this machine runs itself (i386 on x86-64) names none.
macro(debian_cross_target processor triplet architecture)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${processor})
  cross_compiler(${triplet}-g++ g++-${triplet})
  set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(CONSOLE_PROGRAMS_DEBIAN_ARCHITECTURE ${architecture})
  set(emulator "${ARGN}")
  if(emulator)
    string(TOUPPER "${emulator}" upper)
    string(REPLACE "-" "_" upper "${upper}")
    find_program(CONSOLE_PROGRAMS_${upper} ${emulator})
    set(CONSOLE_PROGRAMS_EMULATOR_PACKAGE "${emulator} (Debian package qemu-user)")
    if(CONSOLE_PROGRAMS_${upper})
      set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_PROGRAMS_${upper}})
    endif()
  else()
    set(CONSOLE_PROGRAMS_RUNS_HERE TRUE)
  endif()
endmacro()
