// The system calls under host/'s file-system, output, process and thread code, each one call as the
// kernel (or the C library) makes it: its value, or the errno value it failed with. Nothing is
// decided here: no retry, no fallback, no flag chosen. What host/ does with the answers lives in
// the files that call these; the fuzzers' memory host takes the place of this file alone, so that
// all of that runs over a file system in memory, on as many CPUs as it says.
#pragma once

// The kernel's own shapes: what these calls take and give, for the host/ files that call them.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>

#include "host/result.hpp"

namespace kirvo::sys {

// openat(2): the new descriptor.
HostResult<int> Openat(int directory_fd, const char* path, int flags);
// openat2(2): the new descriptor; ENOSYS where the kernel lacks it.
HostResult<int> Openat2(int directory_fd, const char* path, const struct open_how& how);
// getdents64(2): the bytes of whole entries put in `buffer`; 0 at the end.
HostResult<std::size_t> Getdents64(int fd, std::span<char> buffer);
// fstatat(2) with `flags` (0 or AT_SYMLINK_NOFOLLOW).
HostResult<struct stat> Fstatat(int directory_fd, const char* path, int flags);
// fstat(2).
HostResult<struct stat> Fstat(int fd);
// fstatfs(2).
HostResult<struct statfs> Fstatfs(int fd);
// read(2): the bytes read; 0 at the end.
HostResult<std::size_t> Read(int fd, std::span<unsigned char> buffer);
// close(2). The descriptor is gone whatever it says.
HostResult<HostDone> Close(int fd);
// write(2): the bytes written.
HostResult<std::size_t> Write(int fd, std::span<const char> bytes);
// writev(2): the bytes written.
HostResult<std::size_t> Writev(int fd, std::span<const iovec> pieces);
// poll(2) of one descriptor, waiting as long as it takes: the descriptors ready.
HostResult<int> Poll(pollfd& wanted);
// _Exit(2): the process ends at once with `status`, nothing unwound or flushed.
[[noreturn]] void Exit(int status);

// getcwd(3): the current directory's path, zero-terminated in `buffer`; ERANGE where it does
// not fit.
HostResult<HostDone> Getcwd(std::span<char> buffer);
// localtime_r(3): `seconds` broken down in the local time zone.
HostResult<std::tm> Localtime(std::int64_t seconds);

// pthread_attr_init(3), pthread_attr_setstacksize(3), pthread_attr_setaffinity_np(3) and
// pthread_attr_destroy(3): a new thread's attributes.
HostResult<HostDone> PthreadAttrInit(pthread_attr_t& attributes);
HostResult<HostDone> PthreadAttrSetstacksize(pthread_attr_t& attributes, std::size_t bytes);
HostResult<HostDone> PthreadAttrSetaffinity(pthread_attr_t& attributes, const cpu_set_t& cpus);
void PthreadAttrDestroy(pthread_attr_t& attributes);
// pthread_create(3): the new thread, running start(argument).
HostResult<pthread_t> PthreadCreate(const pthread_attr_t& attributes, void* (*start)(void*),
                                    void* argument);
// pthread_join(3), the thread's own value not asked for. This, the attributes but their CPUs,
// pthread_sigmask and sigfillset are the same on every host: host/thread_calls.cpp has them.
HostResult<HostDone> PthreadJoin(pthread_t thread);
// pthread_sigmask(3) with SIG_SETMASK: the calling thread's mask becomes `mask`; the one before.
HostResult<sigset_t> PthreadSetSignalMask(const sigset_t& mask);
// sigfillset(3): every signal.
sigset_t EverySignal();
// unshare(2) with `flags`, for the calling thread.
HostResult<HostDone> Unshare(int flags);
// close_range(2) from `first` on with CLOSE_RANGE_UNSHARE: the calling thread gets a descriptor
// table of its own that holds only the descriptors below `first`.
HostResult<HostDone> UnshareKeepingBelow(unsigned first);
// sched_getaffinity(2) of the calling thread: the CPUs it may run on.
HostResult<cpu_set_t> SchedGetaffinity();
// sched_getcpu(3): the CPU the calling thread runs on now.
HostResult<int> SchedGetcpu();
// getrlimit(2) of `resource`.
HostResult<struct rlimit> Getrlimit(int resource);
// fcntl(2) with a command that takes no argument (F_GETFD, F_GETFL).
HostResult<int> Fcntl(int fd, int command);

}  // namespace kirvo::sys
