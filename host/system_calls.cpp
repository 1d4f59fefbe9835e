/*
 * Makes one kernel or C library call per function and turns its outcome into a HostResult: the
 * value, or the errno value read straight after the failure, before another call can overwrite it.
 * Nothing is retried or completed here. EINTR, EAGAIN and short counts go back to the caller,
 * which is why OutputDescriptor::Write and WriteWhole loop around these functions.
 */
#include "host/system_calls.hpp"

#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>

namespace kirvo::sys {

HostResult<int> Openat(int directory_fd, const char* path, int flags) {
  const int fd = ::openat(directory_fd, path, flags);
  if (fd < 0) return HostFailure(errno);
  return fd;
}

HostResult<int> Openat2(int directory_fd, const char* path, const struct open_how& how) {
  // The kernel reads the size to learn which layout of open_how it was given. syscall() returns a
  // long and reports failure through errno, as a wrapper would.
  const long fd = ::syscall(SYS_openat2, directory_fd, path, &how, sizeof how);
  if (fd < 0) return HostFailure(errno);
  return static_cast<int>(fd);
}

HostResult<std::size_t> Getdents64(int fd, std::span<char> buffer) {
  // Counts bytes, not entries; 0 is success and means the end of the directory.
  const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
  if (got < 0) return HostFailure(errno);
  return static_cast<std::size_t>(got);
}

HostResult<struct stat> Fstatat(int directory_fd, const char* path, int flags) {
  struct stat status {};
  if (::fstatat(directory_fd, path, &status, flags) != 0) return HostFailure(errno);
  return status;
}

HostResult<struct stat> Fstat(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return HostFailure(errno);
  return status;
}

HostResult<struct statfs> Fstatfs(int fd) {
  struct statfs status {};
  if (::fstatfs(fd, &status) != 0) return HostFailure(errno);
  return status;
}

HostResult<std::size_t> Read(int fd, std::span<unsigned char> buffer) {
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  if (got < 0) return HostFailure(errno);
  return static_cast<std::size_t>(got);
}

HostResult<HostDone> Close(int fd) {
  // Must not be repeated on EINTR: Linux has freed the number by then, and another thread may
  // already have it.
  if (::close(fd) != 0) return HostFailure(errno);
  return HostDone{};
}

HostResult<std::size_t> Write(int fd, std::span<const char> bytes) {
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  if (written < 0) return HostFailure(errno);
  return static_cast<std::size_t>(written);
}

HostResult<std::size_t> Writev(int fd, std::span<const iovec> pieces) {
  const ssize_t written = ::writev(fd, pieces.data(), static_cast<int>(pieces.size()));
  if (written < 0) return HostFailure(errno);
  return static_cast<std::size_t>(written);
}

HostResult<int> Poll(pollfd& wanted) {
  // With no time limit, 0 never comes back. A closed descriptor still counts as ready, so callers
  // must look at `revents`.
  const int ready = ::poll(&wanted, 1, -1);
  if (ready < 0) return HostFailure(errno);
  return ready;
}

void Exit(int status) {
  std::_Exit(status);
}

HostResult<HostDone> Getcwd(std::span<char> buffer) {
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return HostFailure(errno);
  return HostDone{};
}

HostResult<std::tm> Localtime(std::int64_t seconds) {
  const time_t host_seconds = static_cast<time_t>(seconds);
  std::tm local{};
  // A year past what an int holds; the C library need not say so in errno.
  if (::localtime_r(&host_seconds, &local) == nullptr) {
    return HostFailure(errno != 0 ? errno : EOVERFLOW);
  }
  return local;
}

HostResult<HostDone> PthreadAttrSetaffinity(pthread_attr_t& attributes, const cpu_set_t& cpus) {
  // Pthread calls return the error number itself and leave errno alone.
  if (const int failed = ::pthread_attr_setaffinity_np(&attributes, sizeof cpus, &cpus)) {
    return HostFailure(failed);
  }
  return HostDone{};
}

HostResult<pthread_t> PthreadCreate(const pthread_attr_t& attributes, void* (*start)(void*),
                                    void* argument) {
  pthread_t thread;
  // The error is returned, not put in errno.
  if (const int failed = ::pthread_create(&thread, &attributes, start, argument)) {
    return HostFailure(failed);
  }
  return thread;
}

HostResult<HostDone> Unshare(int flags) {
  if (::unshare(flags) != 0) return HostFailure(errno);
  return HostDone{};
}

HostResult<HostDone> UnshareKeepingBelow(unsigned first) {
  // The calling thread first gets a descriptor table of its own, so threads sharing the old one
  // keep their files. With `first` 3, only 0, 1 and 2 stay open here.
  if (::close_range(first, ~0U, CLOSE_RANGE_UNSHARE) != 0) return HostFailure(errno);
  return HostDone{};
}

HostResult<cpu_set_t> SchedGetaffinity() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // Process 0 means the calling thread. A kernel mask wider than cpu_set_t fails with EINVAL.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return HostFailure(errno);
  return allowed;
}

HostResult<int> SchedGetcpu() {
  const int cpu = ::sched_getcpu();
  if (cpu < 0) return HostFailure(errno);
  return cpu;
}

HostResult<struct rlimit> Getrlimit(int resource) {
  struct rlimit limit {};
  if (::getrlimit(resource, &limit) != 0) return HostFailure(errno);
  return limit;
}

HostResult<int> Fcntl(int fd, int command) {
  const int result = ::fcntl(fd, command);
  // Compares with -1 alone, because some commands, such as F_GETOWN, can succeed with another
  // negative value.
  if (result == -1) return HostFailure(errno);
  return result;
}

}  // namespace kirvo::sys
