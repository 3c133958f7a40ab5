# Installation and the Debian package.
#
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release -j8
#   cmake --install build-release --prefix /usr/local    # or:
#   (cd build-release && cpack -G DEB)                    # korvacfg_<version>_<arch>.deb
include(GNUInstallDirs)

# In test builds the test build.package runs CPack while other tests run:
# installing must then not build the tree first (the tests have built it).
if(KORVACFG_TESTS)
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
endif()

if(KORVACFG_TESTS OR KORVACFG_SANITIZE)
  message(WARNING "This build has test seams or sanitizers in korvacfg; install and package "
                  "from a build configured without KORVACFG_TESTS and KORVACFG_SANITIZE.")
endif()

install(TARGETS korvacfg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET holdfile)
  install(TARGETS holdfile RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages, compressed as Debian keeps them when gzip is at hand.
set(KORVACFG_MAN_PAGES korvacfg.1 holdfile.1)
find_program(KORVACFG_GZIP gzip)
foreach(page ${KORVACFG_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/man/${page})
  if(NOT EXISTS ${source})
    continue()
  endif()
  if(KORVACFG_GZIP)
    set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${KORVACFG_GZIP} -9 -n -c ${source} > ${compressed}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND KORVACFG_MAN_OUTPUTS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(KORVACFG_MAN_OUTPUTS)
  add_custom_target(man_pages ALL DEPENDS ${KORVACFG_MAN_OUTPUTS})
endif()

# The bash completion, where bash-completion looks for it (loaded on demand).
if(EXISTS ${CMAKE_SOURCE_DIR}/completion/korvacfg)
  install(FILES ${CMAKE_SOURCE_DIR}/completion/korvacfg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/README.md)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(KORVACFG_PACKAGE_MAINTAINER "KORVACFG developers <korvacfg@example.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

# The copyright file every Debian package carries, in the machine-readable
# format, beside the README.
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- CPack: the Debian package ----------------------------------------------

set(CPACK_PACKAGE_NAME korvacfg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KORVACFG developers")
set(CPACK_PACKAGE_CONTACT ${KORVACFG_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "installer of the Mirovane Resort module for the Vastrel door game")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVACFG_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary on the Description line and indents these lines
# under it; an empty line becomes the paragraph mark " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KORVACFG adds the entry of the Mirovane Resort in-game module to the
module list of a planet of a Vastrel game, or takes it out again, while
the game may be running on other nodes of the BBS. It runs in a terminal
with 80 x 25 colour screens, and opens the game's files with DOS file
sharing emulated through byte-range locks.

The package also holds holdfile, which keeps a file open in a DOS sharing
mode for a while, as a game node would.")

# Dependencies from the binaries themselves where dpkg-shlibdeps is there;
# otherwise the C and C++ runtime libraries by name.
find_program(KORVACFG_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KORVACFG_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
endif()

include(CPack)
