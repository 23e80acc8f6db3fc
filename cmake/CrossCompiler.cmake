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
