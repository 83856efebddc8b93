# What `make install` puts where, and the Debian package built from the same
# rules (`make deb`, CPack's DEB generator). The layout is the usual one of a
# Debian tool: the program in bin, its manual page in section 1, the README
# with its pictures and the example board under share/doc/kestal.

include(GNUInstallDirs)

install(TARGETS kestal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as man and Debian expect; -n keeps the
# name and time stamp out of the gzip header, so that a rebuild gives the same
# bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(KESTAL_MANPAGE ${CMAKE_BINARY_DIR}/kestal.1.gz)
add_custom_command(
  OUTPUT ${KESTAL_MANPAGE}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/man/kestal.1 > ${KESTAL_MANPAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/man/kestal.1
  VERBATIM)
add_custom_target(kestal_manpage ALL DEPENDS ${KESTAL_MANPAGE})
install(FILES ${KESTAL_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.svg")

# The example board is data (plain read permissions whatever the checkout's
# umask); its scripts keep their run bit.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN "*.sh" EXCLUDE)
file(GLOB KESTAL_EXAMPLE_SCRIPTS ${CMAKE_SOURCE_DIR}/examples/*.sh)
install(PROGRAMS ${KESTAL_EXAMPLE_SCRIPTS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kestal developers")
set(CPACK_PACKAGE_CONTACT "The Kestal developers <kestal@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-area maintenance for DOS-style bulletin boards")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Kestal keeps the file areas of a DOS-style bulletin board in order: it backs up\n"
  "each listing FILES.BBS, checks it against its directory, offers unlisted files\n"
  "for a description, repacks archives into one standard type through the\n"
  "archivers it is given, and sorts the listing. It runs at the local console,\n"
  "from cron, or as a door started by the board for a caller.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links (libc, libstdc++, libtelnet, libarchive) are found by
# dpkg-shlibdeps, with the versions the build used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The archivers that the shipped conversion table names; /C needs them, the
# rest of the program does not.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zip, unzip, arj, arc, jlha-utils, p7zip-full")
include(CPack)

if(KESTAL_TESTS)
  # The package is built once and shared by the tests that look into it and
  # install it. Installing it on the machine must not overlap any other test.
  set_tests_properties(system.test_package_build PROPERTIES FIXTURES_SETUP kestal_deb)
  set_tests_properties(system.test_package_install PROPERTIES
    FIXTURES_REQUIRED kestal_deb RUN_SERIAL ON)
endif()
