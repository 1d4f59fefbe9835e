# Install layout and the Debian package. Included from the top CMakeLists.txt.
#
#   cmake --install build --prefix /usr/local     bin/kirvo, share/man/man1/kirvo.1.gz,
#                                                 share/doc/kirvo/{copyright,changelog.gz},
#                                                 share/bash-completion/completions/kirvo
#   cpack --config build/CPackConfig.cmake -G DEB  kirvo_<version>_<arch>.deb (prefix /usr)
#
# The Debian version has no revision (a native package), so its changelog is changelog.gz in
# Debian's changelog format; cmake/debian/changelog needs an entry for every version.

include(GNUInstallDirs)

# Directories the install creates get 755 whatever the umask, as Debian requires in a package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# cpack installs without first building every target (tests included): `make deb` and
# `make install` build what is installed, the program and the compressed documents.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# Manual page and changelog compressed as Debian wants them: best compression, and no name or
# time stamp in the gzip header, so that the same sources give the same bytes.
find_program(KIRVO_GZIP gzip REQUIRED)
set(kirvo_man_gz ${CMAKE_CURRENT_BINARY_DIR}/kirvo.1.gz)
set(kirvo_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${kirvo_man_gz}
  COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${KIRVO_GZIP}
          ${CMAKE_CURRENT_SOURCE_DIR}/kirvo.1 ${kirvo_man_gz}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kirvo.1 VERBATIM)
add_custom_command(OUTPUT ${kirvo_changelog_gz}
  COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${KIRVO_GZIP}
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog ${kirvo_changelog_gz}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
add_custom_target(kirvo_docs ALL DEPENDS ${kirvo_man_gz} ${kirvo_changelog_gz})

install(TARGETS kirvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${kirvo_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/copyright ${kirvo_changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where bash-completion looks for a command's completion when it is first completed.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/kirvo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kirvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The kirvo developers <kirvo@example.org>")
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
