# Run by cpack in a cross build (see CMakeLists.txt): the package's Depends field from the
# programs themselves, as dpkg-shlibdeps finds them in the target's libraries, with the
# architecture qualifiers of the cross compiler's shlibs taken off.
file(MAKE_DIRECTORY "${work}/debian")
file(TOUCH "${work}/debian/control")
execute_process(COMMAND "${shlibdeps}" -O "-l${target_libraries}" ${programs}
  WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE found ERROR_VARIABLE problem
  RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of the programs: ${problem}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${found}")
string(REPLACE ":${target_architecture}" "" depends "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
