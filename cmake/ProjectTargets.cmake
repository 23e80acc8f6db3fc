# One place for the project's options, its warnings and how each kind of target is declared:
# first the options, then what they add to every target, then the functions.

if(MSVC)
  # The project's flags and warnings are GCC's and Clang's.
  message(FATAL_ERROR "Build with GCC or Clang (mingw-w64 for Windows); MSVC cannot build this project")
endif()

# A static program starts without the dynamic loader, which would spend more instructions
# finding and relocating libstdc++, libm and libc than the whole of a dialogue takes.
option(CONSOLE_PROGRAMS_STATIC_RUNTIME "Link the programs statically" ON)
# Without -static, the C++ runtime can still be linked in while the C library is the
# system's, as a distribution wants it (its security updates reach the programs).
option(CONSOLE_PROGRAMS_STATIC_CXX_RUNTIME "Link the C++ runtime statically, the C library dynamically" OFF)
option(CONSOLE_PROGRAMS_WERROR "Treat warnings as errors" OFF)
option(CONSOLE_PROGRAMS_DEBIAN_PACKAGE
  "Lay out the install tree as the Debian package has it (compressed man pages, /usr/share/doc), hardened as Debian builds" OFF)
# For an emulator that has no prefix for the target's libraries.
option(CONSOLE_PROGRAMS_STATIC_EVERYTHING "Link the tests and every other executable statically too" OFF)
set(CONSOLE_PROGRAMS_SANITIZE "" CACHE STRING
  "Sanitizers for every target of the project, as -fsanitize= names them (address,undefined)")
option(CONSOLE_PROGRAMS_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(CONSOLE_PROGRAMS_BENCH "Build the benchmarks (needs Google Benchmark)" OFF)

# What these options add to every target of the project, beside the flags the user gives
# (CXXFLAGS, CMAKE_CXX_FLAGS), which stay as they are.
# The sanitizers' runtimes are shared libraries: with them nothing is linked statically.
set(CONSOLE_PROGRAMS_LINK_STATIC ${CONSOLE_PROGRAMS_STATIC_RUNTIME})
if(CONSOLE_PROGRAMS_SANITIZE)
  add_compile_options(-fsanitize=${CONSOLE_PROGRAMS_SANITIZE} -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${CONSOLE_PROGRAMS_SANITIZE})
  set(CONSOLE_PROGRAMS_LINK_STATIC OFF)
endif()
if(CONSOLE_PROGRAMS_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
  ]] CONSOLE_PROGRAMS_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT CONSOLE_PROGRAMS_HAVE_LIBFUZZER)
    message(FATAL_ERROR "The fuzz targets need clang's libFuzzer: install Debian's clang and "
      "libclang-rt-14-dev")
  endif()
  # Every target's code counted for the fuzzer's coverage (the targets link -fsanitize=fuzzer).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(CONSOLE_PROGRAMS_STATIC_CXX_RUNTIME)
  # Sections of their own for --gc-sections (add_project_program).
  add_compile_options(-ffunction-sections -fdata-sections)
  # The static libm for the rounding mode's two functions (add_project_program), where it
  # links beside the shared C library: i386's refers to the static C library's own CPU
  # table, and there libm is loaded as a shared library.
  find_library(CONSOLE_PROGRAMS_STATIC_LIBM NAMES libm.a)
  if(CONSOLE_PROGRAMS_STATIC_LIBM)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LIBRARIES ${CONSOLE_PROGRAMS_STATIC_LIBM})
    check_cxx_source_compiles([[
      #include <cfenv>
      int main() { return std::fesetround(std::fegetround()); }
    ]] CONSOLE_PROGRAMS_STATIC_LIBM_LINKS)
    unset(CMAKE_REQUIRED_LIBRARIES)
  endif()
endif()
if(CONSOLE_PROGRAMS_DEBIAN_PACKAGE)
  add_compile_options(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
  add_link_options(LINKER:-z,relro)
endif()
if(CONSOLE_PROGRAMS_STATIC_EVERYTHING AND NOT CONSOLE_PROGRAMS_SANITIZE)
  add_link_options(-static)
endif()

function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion)
  if(CONSOLE_PROGRAMS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# add_program_library(NAME SOURCES...): a program's dialogue, everything of it but its main,
# as the library NAME_dialogue (alias NAME::dialogue), which the program, its fuzz target and
# any in-process test link alike. Its headers lie in NAME/include/NAME/ and are included as
# "NAME/....hpp"; whatever links it sees its own headers and the console library's, never
# another program's.
function(add_program_library name)
  add_library(${name}_dialogue STATIC ${ARGN})
  add_library(${name}::dialogue ALIAS ${name}_dialogue)
  project_warnings(${name}_dialogue)
  target_include_directories(${name}_dialogue PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name}_dialogue PUBLIC console::console)
endfunction()

# add_project_program(NAME [NO_INSTALL] SOURCES... [LIBS libs...]): a console program, linked
# to the console library and LIBS, placed in bin/ of the build tree and, unless NO_INSTALL,
# installed there.
function(add_project_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_INSTALL" "" "LIBS")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  if(WIN32)
    # Long paths and UTF-8 as the code page (packaging/windows/program.manifest).
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/program.rc)
  endif()
  project_warnings(${name})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} console::console)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CONSOLE_PROGRAMS_RUNTIME_DIR})
  if(CONSOLE_PROGRAMS_LINK_STATIC)
    target_link_options(${name} PRIVATE -static)
  elseif(CONSOLE_PROGRAMS_STATIC_CXX_RUNTIME)
    # The loader's start-up work grows with each shared library and each symbol it looks up:
    # only libc is loaded, and the unused parts of libstdc++ are dropped (--gc-sections, with
    # -ffunction-sections -fdata-sections in the flags). libstdc++'s floating-point
    # conversions refer to fesetround and fegetround, which live in libm; they are taken
    # from the static libm, named by its path, so that the whole of libm is not loaded for
    # them (the driver's own -lm is then not needed, and --as-needed drops it).
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed
      LINKER:--gc-sections)
    if(CONSOLE_PROGRAMS_STATIC_LIBM AND CONSOLE_PROGRAMS_STATIC_LIBM_LINKS)
      target_link_libraries(${name} PRIVATE ${CONSOLE_PROGRAMS_STATIC_LIBM})
    endif()
  endif()
  if(NOT arg_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# add_project_test(NAME SOURCES... [LIBS libs...] [RUNS programs...]): a GoogleTest
# executable with the project's warnings, its cases registered with CTest one by one. For
# each program it RUNS, it is built after the program and knows its path as PROGRAM_PATH.
# The cases are found when the executable is linked, and the tables in tests/data make cases
# of their rows: a change to a table links it again, so that the next build finds the rows
# added and forgets those removed.
function(add_project_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS;RUNS")
  add_executable(${name} ${arg_SOURCES} ${arg_UNPARSED_ARGUMENTS})
  project_warnings(${name})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main)
  file(GLOB tables CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/data/*.txt)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${tables})
  foreach(program IN LISTS arg_RUNS)
    add_dependencies(${name} ${program})
    string(TOUPPER ${program} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_PATH="$<TARGET_FILE:${program}>")
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endfunction()

# kassiro_setting_location(PATH_VAR CONFFILE_VAR): where kassiro looks for its setting, and
# whether the file is a conffile of the package. The setting lies in etc/ beside bin/, in the
# build tree as under most install prefixes, and kassiro finds it by the same relative path
# from its own folder. Under the prefix /usr, GNUInstallDirs puts it in /etc instead, the one
# place a system reads settings from; then kassiro looks there, and the package lists it as a
# conffile.
function(kassiro_setting_location path_var conffile_var)
  if(CMAKE_INSTALL_FULL_SYSCONFDIR STREQUAL "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}")
    file(RELATIVE_PATH path
      /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_SYSCONFDIR}/kassiro.conf)
    set(${conffile_var} FALSE PARENT_SCOPE)
  else()
    set(path ${CMAKE_INSTALL_FULL_SYSCONFDIR}/kassiro.conf)
    set(${conffile_var} TRUE PARENT_SCOPE)
  endif()
  set(${path_var} ${path} PARENT_SCOPE)
endfunction()
