# Fails when a room of the program includes a header of a room it must not depend on, when a
# room other than host/ includes a system header of POSIX, or when a file of host/ does but for
# the few that talk to the system themselves (the system calls under the rest, the terminal, the
# C library's text services), or
# makes a system call that host/system_calls.hpp wraps. Run by the build (target
# kirvo_include_arrows) before any room is compiled:
#   cmake -DSOURCE_DIR=<top of the sources> -DSTAMP=<file to touch> -P check-include-arrows.cmake
#
# The arrows: app -> search, ordering, report, archive, dos, text; archive -> report, ordering,
# dos (its names alone), host, text; search -> dos, text; report -> dos, text, host (the stretches
# a head reader keeps, alone); ordering -> text;
# dos -> host, text; host and text stand on the standard library alone.
cmake_minimum_required(VERSION 3.25)

set(allowed_app app search ordering report archive dos text)
set(allowed_archive archive report ordering dos host text)
set(allowed_search search dos text)
set(allowed_report report dos text host)
set(allowed_ordering ordering text)
set(allowed_dos dos host text)
set(allowed_host host)
set(allowed_text text)
set(rooms app archive search report ordering dos host text)
# Arrows that reach only some headers of a room: only_<from>_<to> lists them. The Linux listing
# shares the DOS naming with the DOS listing, and nothing else of the emulated DOS.
set(only_archive_dos dos/names.hpp)
# The head rules name the stretches of a head they read, which the head readers keep of it.
set(only_report_host host/head_stretches.hpp)

# C and POSIX headers that only host/ may include (the C++ standard headers are everyone's).
set(posix_headers
    aio.h arpa/inet.h dirent.h dlfcn.h fcntl.h fnmatch.h grp.h iconv.h libgen.h locale.h netdb.h
    poll.h pthread.h pwd.h regex.h sched.h semaphore.h signal.h spawn.h termios.h unistd.h utime.h
    wordexp.h)
set(posix_prefixes "sys/" "linux/" "asm/" "netinet/")
# The files of host/ that include them; every other one reaches the system through
# host/system_calls.hpp, which is what the fuzzers' memory host takes the place of.
set(posix_host_files system_calls.hpp system_calls.cpp thread_calls.cpp terminal.hpp
                     terminal.cpp text_services.cpp)
# The calls host/system_calls.hpp wraps: made anywhere else in host/, they would slip past the
# memory host. Only the files that make calls of their own that it does not take the place of
# (the terminal's, the C library's text services) are left out, besides the wrappers themselves.
set(wrapped_calls openat syscall getdents64 fstatat fstatfs fstat read write writev poll close
                  _Exit getcwd localtime_r pthread_[a-z_]+ sigfillset unshare sched_getaffinity
                  sched_getcpu getrlimit fcntl)
set(own_calls_files system_calls.cpp thread_calls.cpp terminal.hpp terminal.cpp text_services.cpp)
list(JOIN wrapped_calls "|" wrapped_pattern)

set(failures "")
foreach(room IN LISTS rooms)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${room}")
    continue()
  endif()
  file(GLOB sources "${SOURCE_DIR}/${room}/*.cpp" "${SOURCE_DIR}/${room}/*.hpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header
                           "${line}")
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
      if(line MATCHES "\"")
        string(REGEX MATCH "^[a-z_]+/" target_room "${header}")
        string(REPLACE "/" "" target_room "${target_room}")
        if(target_room AND NOT target_room IN_LIST allowed_${room})
          string(APPEND failures "  ${shown}: ${room}/ may not include ${header}\n")
        elseif(target_room AND DEFINED only_${room}_${target_room}
               AND NOT header IN_LIST only_${room}_${target_room})
          string(APPEND failures "  ${shown}: ${room}/ may include only "
                 "${only_${room}_${target_room}} of ${target_room}/, not ${header}\n")
        endif()
      else()
        get_filename_component(file_name "${source}" NAME)
        if(room STREQUAL "host" AND file_name IN_LIST posix_host_files)
          continue()
        endif()
        set(is_posix FALSE)
        if(header IN_LIST posix_headers)
          set(is_posix TRUE)
        endif()
        foreach(prefix IN LISTS posix_prefixes)
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            set(is_posix TRUE)
          endif()
        endforeach()
        if(is_posix AND room STREQUAL "host")
          string(APPEND failures "  ${shown}: only host/system_calls.hpp and the files that talk "
                 "to the system themselves include <${header}>\n")
        elseif(is_posix)
          string(APPEND failures "  ${shown}: only host/ includes <${header}>\n")
        endif()
      endif()
    endforeach()
    get_filename_component(file_name "${source}" NAME)
    if(room STREQUAL "host" AND NOT file_name IN_LIST own_calls_files)
      file(STRINGS "${source}" calls REGEX "::(${wrapped_pattern})[ \t]*\\(")
      foreach(call IN LISTS calls)
        string(STRIP "${call}" call)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(APPEND failures "  ${shown}: a system call host/system_calls.hpp wraps, made "
               "around it: ${call}\n")
      endforeach()
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the direction of the rooms:\n${failures}")
endif()
file(TOUCH "${STAMP}")
