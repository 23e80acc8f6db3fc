# One place for the project's warnings and for how each kind of target is declared.

if(MSVC)
  # The programs total in 128 bits (__int128), which only GCC and Clang have.
  message(FATAL_ERROR "Build with GCC or Clang (mingw-w64 for Windows); MSVC cannot build this project")
endif()

# A static program starts without the dynamic loader, which would spend more instructions
# finding and relocating libstdc++, libm and libc than the whole of a dialogue takes.
option(CONSOLE_PROGRAMS_STATIC_RUNTIME "Link the programs statically" ON)
option(CONSOLE_PROGRAMS_WERROR "Treat warnings as errors" OFF)

function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion)
  if(CONSOLE_PROGRAMS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# add_program_library(NAME SOURCES...): a program's dialogue, everything of it but its main,
# as the library NAME_dialogue (alias NAME::dialogue), which the program, its fuzz target and
# any in-process test link alike. Its headers are included as "NAME/....hpp".
function(add_program_library name)
  add_library(${name}_dialogue STATIC ${ARGN})
  add_library(${name}::dialogue ALIAS ${name}_dialogue)
  project_warnings(${name}_dialogue)
  target_include_directories(${name}_dialogue PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_dialogue PUBLIC console::console)
endfunction()

# add_project_program(NAME [NO_INSTALL] SOURCES... [LIBS libs...]): a console program, linked
# to the console library and LIBS, placed in bin/ of the build tree and, unless NO_INSTALL,
# installed there.
function(add_project_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_INSTALL" "" "LIBS")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  project_warnings(${name})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} console::console)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CONSOLE_PROGRAMS_RUNTIME_DIR})
  if(CONSOLE_PROGRAMS_STATIC_RUNTIME)
    target_link_options(${name} PRIVATE -static)
  endif()
  if(NOT arg_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# add_project_test(NAME SOURCES... [LIBS libs...] [RUNS programs...]): a GoogleTest
# executable with the project's warnings, its cases registered with CTest one by one. For
# each program it RUNS, it is built after the program and knows its path as PROGRAM_PATH.
function(add_project_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS;RUNS")
  add_executable(${name} ${arg_SOURCES} ${arg_UNPARSED_ARGUMENTS})
  project_warnings(${name})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main)
  foreach(program IN LISTS arg_RUNS)
    add_dependencies(${name} ${program})
    string(TOUPPER ${program} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_PATH="$<TARGET_FILE:${program}>")
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endfunction()
