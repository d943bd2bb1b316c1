# SPDX-License-Identifier: MIT
# The Debian package: `cmake --workflow --preset package` (cpack -G DEB in a
# build with TONEGEN_STATIC_PROGRAM off, as Debian's policy wants) gives
# tonegen_VERSION_ARCH.deb with the program, its manual page, the bash
# completion, the copyright file and a changelog. tools/check-package.sh
# builds, installs, runs, removes and lints it.
#
# The Windows release: `cmake --workflow --preset mingw` (cpack -G ZIP in the
# cross build) gives tonegen-VERSION-win64.zip with tonegen.exe, statically
# linked, beside README.md and LICENSE; the mingw preset installs the
# program at the top (CMAKE_INSTALL_BINDIR "."). A Windows install has no
# use for the manual page, the bash completion or Debian's copyright file.

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  # Files every install gets, also a plain `cmake --install`.
  install(FILES ${PROJECT_SOURCE_DIR}/completion/tonegen.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tonegen)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tonegen)
set(CPACK_PACKAGE_VENDOR "tonegen maintainers")
set(CPACK_PACKAGE_CONTACT "tonegen maintainers <maintainers@users.noreply.c-seed-dea8002e.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a pure sine tone as raw samples or a WAV file")
set(CPACK_PACKAGE_DESCRIPTION
    "tonegen writes a sine tone of a chosen sample rate, frequency, duration,
amplitude, start phase and bit width as signed 16-bit little-endian samples
of one channel, bare or as a WAV file, to a file or to standard output.
The same settings give the same bytes on every machine. Without arguments
it asks for the settings in a console dialog.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()

# Installed under /usr; the relative GNUInstallDirs paths (share/man,
# share/doc/tonegen) land where Debian policy wants them.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: computed by dpkg-shlibdeps from what the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Compresses the manual page and adds the changelog in the staged tree.
set(CPACK_TONEGEN_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/compress-docs.cmake)

include(CPack)
