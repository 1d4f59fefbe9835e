// Preloaded into the program under test to make one file fail as a broken disk or a denied
// permission would, which a test running as root cannot otherwise arrange.
//
//   KIRVO_FAIL_OPEN=NAME:ERRNO  opening a file whose last path component is NAME fails
//   KIRVO_FAIL_READ=NAME:ERRNO  opening it works, reading it fails
//   KIRVO_FAIL_LIST=NAME:ERRNO  opening a directory named NAME works, reading its entries
//                               (getdents64) fails, as a damaged directory block does
//   KIRVO_FAIL_STAT=NAME:ERRNO  opening a directory named NAME works, asking the open
//                               descriptor for its status (fstat) fails
//   KIRVO_FAIL_CLOSE=FD:ERRNO   closing descriptor FD closes it but reports the error, as a
//                               file system does with an error it found after the last write
//   KIRVO_SWAP_OPEN=NAME:KIND   the first open of NAME finds something else in the file's
//                               place, as if it was swapped in after the search: a pipe
//                               without a writer (KIND fifo) or a link to /dev/zero (KIND
//                               device). Any open that then opens a pipe or a device (not
//                               just its inode, O_PATH) writes "fault shim: opened a pipe or
//                               device" to standard error.
//   KIRVO_NO_PROC=1             every open of a path below /proc/ fails with ENOENT, as where
//                               /proc is not mounted
//
// A file reopened through /proc/self/fd/N or /proc/thread-self/fd/N (also as N inside an open
// /proc/thread-self/fd) is the file of descriptor N for these rules. A thread that took a
// descriptor table of its own (unshare, or close_range with CLOSE_RANGE_UNSHARE) has its own
// failing descriptors.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace {

struct Rule {
  const char* name = nullptr;  // points into the environment
  size_t length = 0;
  int error = 0;
};

Rule ParseRule(const char* variable) {
  Rule rule;
  const char* value = getenv(variable);
  if (value == nullptr) return rule;
  const char* colon = strrchr(value, ':');
  if (colon == nullptr) return rule;
  rule.name = value;
  rule.length = static_cast<size_t>(colon - value);
  rule.error = atoi(colon + 1);
  return rule;
}

bool Names(const Rule& rule, const char* path) {
  if (rule.name == nullptr || path == nullptr) return false;
  const char* slash = strrchr(path, '/');
  const char* last = slash == nullptr ? path : slash + 1;
  return strlen(last) == rule.length && memcmp(last, rule.name, rule.length) == 0;
}

// The program opens and reads on more than one thread.
// The open files whose reads fail: several at once, opened on different threads.
constexpr int kMostFds = 4096;
std::array<std::atomic<bool>, kMostFds> failing_fds{};
std::atomic<int> failing_list_fd{-1};  // the open directory whose entries cannot be read
std::atomic<int> failing_stat_fd{-1};  // the open directory whose status cannot be had
// The same for a thread with a table of its own, where a number names another file.
thread_local bool own_table = false;
thread_local std::array<bool, kMostFds> own_failing_fds{};
thread_local int own_failing_list_fd = -1;
thread_local int own_failing_stat_fd = -1;
// This thread's open /proc/thread-self/fd: one for each part of the program that reads heads
// on it.
constexpr std::size_t kMostFdTables = 4;
thread_local std::array<int, kMostFdTables> fd_tables = {-1, -1, -1, -1};
bool IsFdTable(int fd) {
  return fd >= 0 && std::find(fd_tables.begin(), fd_tables.end(), fd) != fd_tables.end();
}
void ForgetFdTable(int fd) {
  for (int& table : fd_tables) {
    if (table == fd) table = -1;
  }
}
void KeepFdTable(int fd) {
  ForgetFdTable(fd);
  for (int& table : fd_tables) {
    if (table < 0) {
      table = fd;
      return;
    }
  }
}
bool IsFailing(int fd) {
  if (fd < 0 || fd >= kMostFds) return false;
  const auto at = static_cast<std::size_t>(fd);
  return own_table ? own_failing_fds[at] : failing_fds[at].load();
}
void SetFailing(int fd, bool failing) {
  if (fd < 0 || fd >= kMostFds) return;
  const auto at = static_cast<std::size_t>(fd);
  if (own_table) {
    own_failing_fds[at] = failing;
  } else {
    failing_fds[at] = failing;
  }
}
int FailingListFd() {
  return own_table ? own_failing_list_fd : failing_list_fd.load();
}
void SetFailingListFd(int fd) {
  if (own_table) {
    own_failing_list_fd = fd;
  } else {
    failing_list_fd = fd;
  }
}

int FailingStatFd() {
  return own_table ? own_failing_stat_fd : failing_stat_fd.load();
}
void SetFailingStatFd(int fd) {
  if (own_table) {
    own_failing_stat_fd = fd;
  } else {
    failing_stat_fd = fd;
  }
}

template <typename Function>
Function Next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

std::atomic<bool> swapped{false};  // the swap rule has done its swap

// Puts what the swap rule names in the place of `path` inside `directory`, once, in one step:
// an open of the name on another thread meanwhile finds the file or what took its place, never
// nothing.
void Swap(int directory, const char* path) {
  const Rule swap = ParseRule("KIRVO_SWAP_OPEN");
  if (!Names(swap, path) || swapped.exchange(true)) return;
  const char* kind = swap.name + swap.length + 1;
  char made[4096];
  const char* slash = strrchr(path, '/');
  const int head = slash == nullptr ? 0 : static_cast<int>(slash - path + 1);
  snprintf(made, sizeof made, "%.*s.kirvo-swap", head, path);
  if (strcmp(kind, "fifo") == 0) ::mkfifoat(directory, made, 0644);
  if (strcmp(kind, "device") == 0) ::symlinkat("/dev/zero", directory, made);
  ::renameat(directory, made, directory, path);
}

// Whether `path` (inside `directory`) reopens a failing descriptor through /proc.
bool ReopensFailing(int directory, const char* path) {
  if (path == nullptr) return false;
  const char* number = nullptr;
  for (const char* proc : {"/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (strncmp(path, proc, strlen(proc)) == 0) number = path + strlen(proc);
  }
  if (number == nullptr && IsFdTable(directory)) number = path;
  if (number == nullptr) return false;
  char* end = nullptr;
  const long fd = strtol(number, &end, 10);
  return end != number && *end == '\0' && IsFailing(static_cast<int>(fd));
}

// Applies the rules around the real open; -1 with errno set when the open is to fail.
template <typename Open>
int Guarded(int directory, const char* path, int flags, Open open) {
  const Rule fail_open = ParseRule("KIRVO_FAIL_OPEN");
  if (Names(fail_open, path)) {
    errno = fail_open.error;
    return -1;
  }
  if (getenv("KIRVO_NO_PROC") != nullptr && path != nullptr && strncmp(path, "/proc/", 6) == 0) {
    errno = ENOENT;
    return -1;
  }
  Swap(directory, path);
  int fd = open();
  if (fd >= 0 && path != nullptr && strcmp(path, "/proc/thread-self/fd") == 0) KeepFdTable(fd);
  if (fd >= 0 && (Names(ParseRule("KIRVO_FAIL_READ"), path) || ReopensFailing(directory, path))) {
    SetFailing(fd, true);
  }
  if (fd >= 0 && Names(ParseRule("KIRVO_FAIL_LIST"), path)) SetFailingListFd(fd);
  if (fd >= 0 && Names(ParseRule("KIRVO_FAIL_STAT"), path)) SetFailingStatFd(fd);
  struct stat opened {};
  if (fd >= 0 && swapped && (flags & O_PATH) == 0 && ::fstat(fd, &opened) == 0 &&
      (S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode))) {
    static const char kOpened[] = "fault shim: opened a pipe or device\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, kOpened, sizeof kOpened - 1);
  }
  return fd;
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return Guarded(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return Guarded(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return Guarded(directory, path, flags, [&] { return real(directory, path, flags, mode); });
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return Guarded(directory, path, flags, [&] { return real(directory, path, flags, mode); });
}

int __open_2(const char* path, int flags) {
  static auto real = Next<int (*)(const char*, int)>("__open_2");
  return Guarded(AT_FDCWD, path, flags, [&] { return real(path, flags); });
}

int __open64_2(const char* path, int flags) {
  static auto real = Next<int (*)(const char*, int)>("__open64_2");
  return Guarded(AT_FDCWD, path, flags, [&] { return real(path, flags); });
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (IsFailing(fd)) {
    errno = ParseRule("KIRVO_FAIL_READ").error;
    return -1;
  }
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, buffer, count);
}

ssize_t getdents64(int fd, void* buffer, size_t count) {
  if (fd >= 0 && fd == FailingListFd()) {
    errno = ParseRule("KIRVO_FAIL_LIST").error;
    return -1;
  }
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("getdents64");
  return real(fd, buffer, count);
}

int fstat(int fd, struct stat* status) {
  if (fd >= 0 && fd == FailingStatFd()) {
    errno = ParseRule("KIRVO_FAIL_STAT").error;
    return -1;
  }
  static auto real = Next<int (*)(int, struct stat*)>("fstat");
  return real(fd, status);
}

int fstat64(int fd, struct stat64* status) {
  if (fd >= 0 && fd == FailingStatFd()) {
    errno = ParseRule("KIRVO_FAIL_STAT").error;
    return -1;
  }
  static auto real = Next<int (*)(int, struct stat64*)>("fstat64");
  return real(fd, status);
}

int unshare(int flags) {
  static auto real = Next<int (*)(int)>("unshare");
  const int result = real(flags);
  if (result == 0 && (flags & CLONE_FILES) != 0) own_table = true;
  return result;
}

int close_range(unsigned int first, unsigned int last, int flags) {
  static auto real = Next<int (*)(unsigned int, unsigned int, int)>("close_range");
  const int result = real(first, last, flags);
  if (result == 0 && (flags & CLOSE_RANGE_UNSHARE) != 0) own_table = true;
  return result;
}

int close(int fd) {
  SetFailing(fd, false);
  if (fd == FailingListFd()) SetFailingListFd(-1);
  if (fd == FailingStatFd()) SetFailingStatFd(-1);
  ForgetFdTable(fd);
  static auto real = Next<int (*)(int)>("close");
  int result = real(fd);
  const Rule fail_close = ParseRule("KIRVO_FAIL_CLOSE");
  if (result == 0 && fail_close.name != nullptr && fd == atoi(fail_close.name)) {
    errno = fail_close.error;
    return -1;
  }
  return result;
}

}  // extern "C"
