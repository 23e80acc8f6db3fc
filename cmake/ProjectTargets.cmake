# One place for the project's warnings and for how programs and tests are declared.

# A static program starts without the dynamic loader, which would spend more instructions
# finding and relocating libstdc++, libm and libc than the whole of a dialogue takes.
option(PROJECT_STATIC_RUNTIME "Link the programs statically" ON)
option(PROJECT_WERROR "Treat warnings as errors" OFF)

function(project_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion)
    if(PROJECT_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# add_project_program(NAME [NO_INSTALL] SOURCES...): a console program, linked to the console
# library only, placed in bin/ of the build tree and, unless NO_INSTALL, installed there.
function(add_project_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_INSTALL" "" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  project_warnings(${name})
  target_link_libraries(${name} PRIVATE console)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_RUNTIME_DIR})
  if(PROJECT_STATIC_RUNTIME AND NOT MSVC)
    target_link_options(${name} PRIVATE -static)
  endif()
  if(NOT arg_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# add_project_test(NAME SOURCES... [LIBS libs...]): a GoogleTest executable with the project's
# warnings, its cases registered with CTest one by one.
function(add_project_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS")
  add_executable(${name} ${arg_SOURCES} ${arg_UNPARSED_ARGUMENTS})
  project_warnings(${name})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endfunction()
