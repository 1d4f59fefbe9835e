# Install layout and the Debian package. Included from the top CMakeLists.txt.
#
#   cmake --install build --prefix /usr/local     bin/kirvo, share/man/man1/kirvo.1
#   cpack --config build/CPackConfig.cmake -G DEB  kirvo_<version>_<arch>.deb (prefix /usr)

include(GNUInstallDirs)

install(TARGETS kirvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/kirvo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kirvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kirvo developers <kirvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list WordPerfect macro files with their descriptions")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "kirvo finds the files that match one DOS file spec, keeps the WordPerfect\n"
    "and Editor macros among them and lists each with the description stored\n"
    "in its head, sorted by extension and name. It is a port of an MS-DOS\n"
    "utility: DOS and Linux forms of the file spec, 8.3 names, HP PCL printer\n"
    "set-up and CR LF line ends.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Let dpkg-shlibdeps compute the versioned library dependencies where it can run (it is in
# dpkg-dev, and CPack needs `file` to pick out the binaries); otherwise name the libraries it would find.
find_program(KIRVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KIRVO_FILE_PROGRAM file)
if(KIRVO_DPKG_SHLIBDEPS AND KIRVO_FILE_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
