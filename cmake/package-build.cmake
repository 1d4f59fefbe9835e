# The Debian package's build of the program (KIRVO_PACKAGE_BUILD=ON, as `make deb` configures
# it): compiled and linked with the flags Debian's own packages are built with, as
# dpkg-buildflags gives them with every hardening feature (fortified libc calls, strong stack
# protector, format checks, PIE, read-only relocations bound at start), and with the C++
# run-time as a shared library (the top CMakeLists.txt links it in elsewhere). Included from the
# top CMakeLists.txt before any target, so that the flags reach every target.
#
# dpkg-buildflags runs in the source directory, so that its -ffile-prefix-map maps the sources
# to "."; the builder's DEB_BUILD_MAINT_OPTIONS and DEB_*FLAGS_* variables still apply, after
# hardening=+all.

if(NOT KIRVO_PACKAGE_BUILD)
  return()
endif()
if(KIRVO_SANITIZE)
  message(FATAL_ERROR "KIRVO_PACKAGE_BUILD and KIRVO_SANITIZE exclude each other")
endif()

find_program(KIRVO_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(kirvo_dpkg_buildflags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
            "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
            ${KIRVO_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# CPPFLAGS go with the compiler's flags, as Debian's build helpers pass them for CMake.
kirvo_dpkg_buildflags(CPPFLAGS kirvo_package_cppflags)
kirvo_dpkg_buildflags(CXXFLAGS kirvo_package_cxxflags)
kirvo_dpkg_buildflags(LDFLAGS kirvo_package_ldflags)
add_compile_options(${kirvo_package_cppflags} ${kirvo_package_cxxflags})
add_link_options(${kirvo_package_ldflags})
# A position-independent executable also where the compiler does not make one by default
# (dpkg-buildflags then leaves it to the compiler and adds nothing).
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE kirvo_pie_output LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "The Debian package build needs a position-independent executable: "
                      "${kirvo_pie_output}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
list(JOIN kirvo_package_cppflags " " kirvo_shown_cppflags)
list(JOIN kirvo_package_cxxflags " " kirvo_shown_cxxflags)
list(JOIN kirvo_package_ldflags " " kirvo_shown_ldflags)
message(STATUS "Debian package build: compiles with ${kirvo_shown_cppflags} ${kirvo_shown_cxxflags}, "
               "links with ${kirvo_shown_ldflags}, position-independent")
