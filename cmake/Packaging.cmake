# The documents of the install tree and the Debian package (`cmake --workflow --preset
# package`), included by the top-level CMakeLists.txt where this project is the one built.

set(CONSOLE_PROGRAMS_PACKAGE kurvana-tallyo-kassiro)
set(CONSOLE_PROGRAMS_MAINTAINER
  "kurvana-tallyo-kassiro maintainers <maintainers@kurvana-tallyo-kassiro.invalid>"
  CACHE STRING "The Debian package's Maintainer field: who distributes it sets their own")

set(man_pages man/kurvana.1 man/tallyo.1 man/kassiro.1)
if(CONSOLE_PROGRAMS_DEBIAN_PACKAGE)
  # As Debian ships them: man pages and the changelog compressed with gzip -9n (no name or
  # time stamp in the archive, so the same input gives the same bytes), and the licence
  # and changelog in /usr/share/doc/PACKAGE.
  configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  set(compressed)
  foreach(file IN LISTS man_pages ITEMS packaging/changelog)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${file})
      set(source ${PROJECT_SOURCE_DIR}/${file})
    else()
      set(source ${PROJECT_BINARY_DIR}/${file})
    endif()
    set(output ${PROJECT_BINARY_DIR}/${file}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${source} ${output}
      DEPENDS ${source} VERBATIM)
    list(APPEND compressed ${output})
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS ${compressed})
  list(POP_BACK compressed changelog)
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CONSOLE_PROGRAMS_PACKAGE})
else()
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# `cmake --workflow --preset package`: the Debian package of an install tree under /usr.
set(CPACK_PACKAGE_NAME ${CONSOLE_PROGRAMS_PACKAGE})
set(CPACK_PACKAGE_VENDOR "The kurvana, tallyo and kassiro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "three small console dialogues: a function, a sum and a cash machine")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT ${CONSOLE_PROGRAMS_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CONSOLE_PROGRAMS_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # CPack would ask dpkg, which names the architecture of the machine that builds: the
  # toolchain file names the target's (cmake/CrossCompiler.cmake).
  if(NOT CONSOLE_PROGRAMS_DEBIAN_ARCHITECTURE)
    message(FATAL_ERROR "A cross build for Linux needs CONSOLE_PROGRAMS_DEBIAN_ARCHITECTURE, the "
      "target's Debian architecture, as the toolchain files in cmake/ set it")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CONSOLE_PROGRAMS_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The dependencies come from the programs themselves (dpkg-shlibdeps); without it the package
# would have no Depends: field at all.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CONSOLE_PROGRAMS_DEBIAN_PACKAGE)
  find_program(CONSOLE_PROGRAMS_SHLIBDEPS dpkg-shlibdeps)
  find_program(CONSOLE_PROGRAMS_FILE file)
  if(NOT CONSOLE_PROGRAMS_SHLIBDEPS OR NOT CONSOLE_PROGRAMS_FILE)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps and file: install Debian's "
      "dpkg-dev and file.")
  endif()
  # What cpack itself does before it builds the package (packaging/cpack_settings.cmake).
  set(cpack_settings "")
  # Time stamps from the last commit, as reproducible builds have them, so that two builds of
  # one commit give the same bytes; an epoch set by whoever builds stays.
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE source_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE git_result)
    if(NOT git_result EQUAL 0 OR source_date_epoch STREQUAL "")
      # Outside a checkout: the time of the changelog that the package carries.
      file(TIMESTAMP ${PROJECT_SOURCE_DIR}/packaging/changelog.in source_date_epoch "%s" UTC)
    endif()
    string(APPEND cpack_settings "set(ENV{SOURCE_DATE_EPOCH} ${source_date_epoch})\n")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps finds the target's C library in the cross compiler's folder, whose
    # shlibs name it with its architecture ("libc6:arm64"); inside a package of that same
    # architecture the plain name says the same, as a native build of the package has it.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    string(APPEND cpack_settings
      "set(target_libraries \"${CMAKE_FIND_ROOT_PATH}/lib\")\n"
      "set(target_architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})\n"
      "set(shlibdeps \"${CONSOLE_PROGRAMS_SHLIBDEPS}\")\n"
      "set(programs \"$<TARGET_FILE:kurvana>;$<TARGET_FILE:tallyo>;$<TARGET_FILE:kassiro>\")\n"
      "set(work \"${PROJECT_BINARY_DIR}/packaging/shlibdeps\")\n"
      "include(\"${PROJECT_SOURCE_DIR}/packaging/cross_dependencies.cmake\")\n")
  endif()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/cpack_settings.cmake
    CONTENT "${cpack_settings}")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/cpack_settings.cmake)
endif()
kassiro_setting_location(setting conffile)
if(conffile)
  # A setting outside /usr is the administrator's: dpkg keeps their changes on an upgrade
  # and removes the file on a purge.
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "${setting}\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles)
endif()
include(CPack)
