#include "tests/support/test_support.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "dos/names.hpp"

namespace kirvo::test {
namespace fs = std::filesystem;

namespace {

// The message is built from errno, so the checked call must be the last one made before this.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads what is ready on `fd` into `into`, `most` bytes at the most; false at end of file or on
// error.
bool Drain(int fd, std::string& into, std::size_t most = 65536) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, std::min(most, sizeof buffer));
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

// A little of what a pipe holds, after a pause: a reader slower than the program.
bool DrainSlowly(int fd, std::string& into) {
  ::poll(nullptr, 0, 1);
  return Drain(fd, into, 4096);
}

// Whether a pipe holds all it can: what is left would not take a line of the program's.
bool IsFull(int read_end) {
  const int capacity = ::fcntl(read_end, F_GETPIPE_SZ);
  int queued = 0;
  if (capacity <= 0 || ::ioctl(read_end, FIONREAD, &queued) != 0) return true;
  return queued >= capacity - 512;
}

// The local modes of the terminal behind a pseudo-terminal master.
unsigned long LocalModes(int master) {
  termios mode{};
  Check(::tcgetattr(master, &mode) == 0, "tcgetattr");
  return mode.c_lflag;
}

// Whether the terminal behind a pseudo-terminal master reads whole lines.
bool InLineMode(int master) {
  // A failed query counts as line mode. Standard output on a pipe is no terminal, so RunProgram
  // never takes such a run to be waiting for a key.
  termios mode{};
  return ::tcgetattr(master, &mode) != 0 || (mode.c_lflag & ICANON) != 0;
}

// Runs in a forked child and must not return into the test code. It leaves by _exit, which skips
// the exit handlers and buffered output copied from the test program: 126 means the directory
// could not be entered, 127 that the program could not be started.
[[noreturn]] void ExecChild(const ProgramRun& run) {
  if (!run.directory.empty() && ::chdir(run.directory.c_str()) != 0) ::_exit(126);
  if (run.console == Console::PseudoTerminal) ::setenv("TERM", "xterm", 1);
  // An entry without '=' removes that variable. TERM is set before this loop so that an entry can
  // still override or remove it. putenv keeps the pointer itself, which holds because `run` lives
  // until the exec.
  for (const std::string& entry : run.environment) {
    if (entry.find('=') == std::string::npos) {
      ::unsetenv(entry.c_str());
    } else {
      ::putenv(const_cast<char*>(entry.c_str()));
    }
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (const std::string& a : run.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(run.program.c_str(), argv.data());
  ::_exit(127);
}

// A job-control shell with one job, run as the leader of the session of the terminal on
// standard input: starts the program in a process group of its own, then acts on each stop
// as `run.after_stop` says. It reports on `report` ("job PID" once, "stopped MODES" at each
// stop, "unread N" at the end: the bytes left in the terminal's input) and ends with the
// job's status (128 + the signal that ended it).
[[noreturn]] void RunAsJob(const ProgramRun& run, int report) {
  // A shell takes the terminal back from the background, where SIGTTOU would stop it.
  ::signal(SIGTTOU, SIG_IGN);
  // Saved before the fork, so that these are the modes from before the job could change anything.
  termios own_mode{};
  ::tcgetattr(STDIN_FILENO, &own_mode);
  const pid_t job = ::fork();
  if (job < 0) ::_exit(124);
  if (job == 0) {
    ::setpgid(0, 0);
    // Both sides set the group and the foreground, whichever runs first (as shells do).
    if (run.job == Job::Foreground) ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    ::signal(SIGTTOU, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that gives up on the shell ends the job too
    ExecChild(run);
  }
  ::setpgid(job, job);
  if (run.job == Job::Foreground) ::tcsetpgrp(STDIN_FILENO, job);
  ::dprintf(report, "job %d\n", static_cast<int>(job));
  for (;;) {
    int status = 0;
    // WUNTRACED makes the wait return for a stop as well as for an end, so the loop goes round
    // once per stop until the job exits or is killed.
    if (::waitpid(job, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      ::_exit(124);
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      // What the job left in the input queue is what the shell would read next (and run).
      ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
      // Without ICANON an unfinished line can be read too, and zero for both VMIN and VTIME lets
      // the read return at once when nothing is queued. TCSANOW matters here, as a flushing change
      // would discard the very bytes to be counted. At most 256 are counted.
      termios peek = own_mode;
      peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      peek.c_cc[VMIN] = 0;
      peek.c_cc[VTIME] = 0;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &peek);
      char left[256];
      const ssize_t unread = ::read(STDIN_FILENO, left, sizeof left);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &own_mode);
      ::dprintf(report, "unread %d\n", static_cast<int>(unread > 0 ? unread : 0));
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    // Read before the shell puts its own modes back, so the report shows what the job left behind
    // when it stopped.
    termios stopped{};
    ::tcgetattr(STDIN_FILENO, &stopped);
    ::dprintf(report, "stopped %lu\n", static_cast<unsigned long>(stopped.c_lflag));
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    ::tcsetattr(STDIN_FILENO, TCSANOW, &own_mode);
    // The negative number addresses the job's whole process group. In the foreground case the
    // terminal is handed over before SIGCONT, so that the job does not wake up as a background
    // group. A stopped process acts on SIGTERM only once it continues, hence the second signal.
    switch (run.after_stop) {
      case AfterStop::Foreground:
        ::tcsetpgrp(STDIN_FILENO, job);
        ::kill(-job, SIGCONT);
        break;
      case AfterStop::Background:
        ::kill(-job, SIGCONT);
        break;
      case AfterStop::Terminate:
        ::kill(-job, SIGTERM);
        ::kill(-job, SIGCONT);
        break;
    }
  }
}

// What the job shell reported so far, and the lines of it not yet read.
struct JobReport {
  // May end in the middle of a line; the rest is added by a later read.
  std::string pending;
  // Zero until the shell has reported the job, which RunProgram waits for before it types or
  // signals.
  pid_t job = 0;
  int stops = 0;
};

// Takes only complete lines: "job 41" stays pending until "2\n" arrives and then gives 412, not
// 41. The numbers start after the prefixes of 4, 7 and 8 characters.
void ReadReportLines(JobReport& report, ProgramResult& result) {
  for (std::size_t end; (end = report.pending.find('\n')) != std::string::npos;) {
    const std::string line = report.pending.substr(0, end);
    report.pending.erase(0, end + 1);
    if (line.rfind("job ", 0) == 0) report.job = static_cast<pid_t>(std::stol(line.substr(4)));
    if (line.rfind("unread ", 0) == 0) result.unread_input_bytes = std::stoul(line.substr(7));
    if (line.rfind("stopped ", 0) == 0) {
      // Every stop is counted, but only the modes of the first one are kept.
      if (report.stops++ == 0) result.terminal_modes_while_stopped = std::stoul(line.substr(8));
    }
  }
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, and it creates the
  // directory for the owner alone.
  std::string pattern = (fs::temp_directory_path() / "kirvo-test-XXXXXX").string();
  Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // Errors go into this code because an exception leaving a destructor would end the test program.
  std::error_code ignored;
  // Give back permissions that a test took away, so that everything can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Permissions are restored on the entry before the iterator steps into it. Symbolic links are
    // skipped, since the change would follow them to a directory that may lie outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

// Creates missing parent directories and replaces a file that already exists. The path must be
// relative, because an absolute one would take the place of path_ when joined.
fs::path ScratchDirectory::AddFile(std::string_view relative, std::string_view bytes) const {
  fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot write " + file.string());
  return file;
}

fs::path ScratchDirectory::AddDirectory(std::string_view relative) const {
  fs::path directory = path_ / relative;
  fs::create_directories(directory);
  return directory;
}

// Adds to the owner's rights and grants no writing, so another user can list and enter the
// directory but not create files in it.
void ScratchDirectory::OpenToOthers() const {
  fs::permissions(path_,
                  fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  fs::perm_options::add);
}

// Blocks until every write end is closed, so the caller must close its own copy first. An error
// other than an interruption ends the loop with what was read so far.
std::string ReadToEnd(int fd) {
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n > 0) all.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  return all;
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // An empty file sets the fail bit of `bytes`, which is not checked, so the result is simply an
  // empty string.
  bytes << stream.rdbuf();
  return bytes.str();
}

std::string DosPathOf(const fs::path& host) {
  std::string path = "C:";
  for (char c : host.string()) {
    // Only the ASCII letters are raised, and other bytes pass unchanged: /tmp/a.wpm becomes
    // C:\TMP\A.WPM.
    path.push_back(c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
  return path;
}

// Keeps the case, unlike DosPathOf: /tmp/a.wpm becomes C:\tmp\a.wpm.
std::string DosSpellingOf(const fs::path& host) {
  std::string path = "C:";
  for (char c : host.string()) path.push_back(c == '/' ? '\\' : c);
  return path;
}

std::vector<std::string> DottedDosNames(const std::vector<std::string>& host_names) {
  // The views point into host_names, which must stay unchanged while they are in use.
  const std::vector<std::string_view> views(host_names.begin(), host_names.end());
  const std::vector<DosFields> fields = AssignDosFields(views);
  std::vector<std::string> names;
  for (const DosFields& name : fields) {
    // A field without a DOS name gives an empty string instead of being left out, so positions in
    // the result still match those in `fields`.
    names.emplace_back(name == kNoDosName ? std::string_view() : DosName(name).View());
  }
  return names;
}

std::vector<std::string> RandomHostNames(std::mt19937& random, std::size_t size) {
  static const std::string pieces[] = {"a",        "B",       "ab",
                                       "AB",       "abcdefg", "~",
                                       "~1",       "~9",      "~10",
                                       ".",        ".wpm",    ".WPM",
                                       ".wpmx",    ".bak",    " ",
                                       "+",        "1",       "\xC3\xA9",
                                       "\xFF",     "..",      "memo",
                                       "MEMO",     "Memo",    "~2.WPM",
                                       "LONGNAME", "-_~",     std::string(1, '\0')};
  // The set drops duplicates, so the loop runs until `size` different names exist.
  std::set<std::string> unique;
  while (unique.size() < size) {
    std::string name;
    // One to four pieces make a name, for example "memo" and ".wpm", or "LONGNAME", "~1" and
    // ".bak". Names that come out as "." or ".." are dropped because they stand for directories.
    const int count = 1 + static_cast<int>(random() % 4);
    for (int p = 0; p < count; ++p) name += pieces[random() % std::size(pieces)];
    if (name != "." && name != "..") unique.insert(name);
  }
  std::vector<std::string> names(unique.begin(), unique.end());
  // The set hands the names out sorted; shuffling removes that order, and the same generator state
  // gives the same list on the same library.
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

bool SetLocalModificationTime(const fs::path& file, int year, int month, int day, int hour,
                              int minute, int second) {
  std::tm local{};
  // tm counts years from 1900 and months from 0, so March 1994 is stored as 94 and 2. With
  // tm_isdst at -1, mktime works out for itself whether summer time applies.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const timespec times[2] = {{when, 0}, {when, 0}};
  return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

// The old directory is saved before the change, as the initializer runs ahead of the body. The
// current directory belongs to the whole process, so nested guards must end in reverse order.
CurrentDirectoryGuard::CurrentDirectoryGuard(const fs::path& to) : saved_(fs::current_path()) {
  fs::current_path(to);
}

CurrentDirectoryGuard::~CurrentDirectoryGuard() {
  std::error_code ignored;
  fs::current_path(saved_, ignored);
}

std::string MacroFile(std::string_view description) {
  std::string head(128, '\0');
  head.replace(0, 4, "\xFFWPC");
  // With "Memo" this is 36 + 4 + 1 = 41, one past the zero byte that follows the text. A
  // description of up to 91 characters leaves room for that zero within the 128 bytes.
  head[4] = static_cast<char>(36 + description.size() + 1);
  head[9] = 1;
  head[32] = 36;
  head.replace(36, description.size(), description);
  return head;
}

std::string TestData(std::string_view relative) {
  return ReadFileBytes(fs::path(KIRVO_TEST_DATA) / relative);
}

ProgramResult RunProgram(const ProgramRun& run) {
  const bool redirected = run.console == Console::Redirected;
  int err_pipe[2];
  Check(::pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
  if (redirected && run.standard_error == Stream::SlowNonBlockingPipe) {
    Check(::fcntl(err_pipe[1], F_SETFL, O_NONBLOCK) == 0, "fcntl");
  }
  int out_fd = -1;
  int child_out = -1;
  if (run.console == Console::PseudoTerminal) {
    out_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(out_fd >= 0 && ::grantpt(out_fd) == 0 && ::unlockpt(out_fd) == 0, "pty");
  } else if (run.standard_output != Stream::Closed && run.standard_output != Stream::FullDevice) {
    int out_pipe[2];
    Check(::pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
    out_fd = out_pipe[0];
    child_out = out_pipe[1];
    if (run.standard_output == Stream::SlowNonBlockingPipe) {
      Check(::fcntl(child_out, F_SETFL, O_NONBLOCK) == 0, "fcntl");
    } else if (run.standard_output == Stream::PipeWithoutReader) {
      ::close(out_fd);  // the reader is gone before anything is written
      out_fd = -1;
    }
  }
  std::string slave_name;
  ProgramResult result;
  if (run.console == Console::PseudoTerminal) {
    slave_name = ::ptsname(out_fd);
    // Set through the master, so that the modes before the run are known here.
    termios mode{};
    Check(::tcgetattr(out_fd, &mode) == 0, "tcgetattr");
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written, no CR added
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    Check(::tcsetattr(out_fd, TCSANOW, &mode) == 0, "tcsetattr");
    result.terminal_modes_before = LocalModes(out_fd);
  }

  const bool as_job = run.console == Console::PseudoTerminal && run.job != Job::None;
  int report_pipe[2] = {-1, -1};
  if (as_job) Check(::pipe2(report_pipe, O_CLOEXEC) == 0, "pipe");
  pid_t pid = ::fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    if (run.console == Console::PseudoTerminal) {
      ::setsid();
      // Whatever the test runner ignores or blocks, the signals a user sends act here.
      for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      int slave = ::open(slave_name.c_str(), O_RDWR);
      if (slave < 0) ::_exit(125);
      if (run.terminal == Blocking::No && ::fcntl(slave, F_SETFL, O_NONBLOCK) != 0) ::_exit(125);
      ::dup2(slave, STDIN_FILENO);
      ::dup2(slave, STDOUT_FILENO);
    } else {
      int null_in = ::open("/dev/null", O_RDONLY);
      ::dup2(null_in, STDIN_FILENO);
      if (run.standard_output == Stream::Closed) {
        ::close(STDOUT_FILENO);
      } else if (run.standard_output == Stream::FullDevice) {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) ::_exit(125);
      } else {
        ::dup2(child_out, STDOUT_FILENO);
      }
    }
    ::signal(SIGPIPE, run.broken_pipe == BrokenPipe::Ignored ? SIG_IGN : SIG_DFL);
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (as_job) RunAsJob(run, report_pipe[1]);
    ExecChild(run);
  }
  if (child_out >= 0) ::close(child_out);
  ::close(err_pipe[1]);
  if (as_job) ::close(report_pipe[1]);

  bool out_open = out_fd >= 0;
  bool err_open = true;
  bool report_open = as_job;
  // A slow pipe is held, not read, until it is full or the program has ended.
  const bool out_slow = redirected && run.standard_output == Stream::SlowNonBlockingPipe;
  const bool err_slow = redirected && run.standard_error == Stream::SlowNonBlockingPipe;
  bool out_held = out_slow;
  bool err_held = err_slow;
  std::optional<int> reaped;  // the wait status, once the loop has waited for it
  JobReport report;
  bool prompted = run.keys.empty() && run.signal == 0;
  bool typed_after_stop = run.keys_after_stop.empty();
  auto deadline = std::chrono::steady_clock::now() + run.limit;
  while (out_open || err_open) {
    if (std::chrono::steady_clock::now() > deadline) {
      if (!reaped) ::kill(pid, SIGKILL);
      break;
    }
    if (out_held || err_held) {
      int status = 0;
      if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = status;
      out_held = out_held && !reaped && !IsFull(out_fd);
      err_held = err_held && !reaped && !IsFull(err_pipe[0]);
    }
    pollfd fds[3] = {{out_open && !out_held ? out_fd : -1, POLLIN, 0},
                     {err_open && !err_held ? err_pipe[0] : -1, POLLIN, 0},
                     {report_open ? report_pipe[0] : -1, POLLIN, 0}};
    if (::poll(fds, 3, out_held || err_held ? 1 : 100) < 0 && errno != EINTR) break;
    if (fds[2].revents != 0) {
      report_open = Drain(report_pipe[0], report.pending);
      ReadReportLines(report, result);
    }
    if (fds[0].revents != 0)
      out_open = out_slow ? DrainSlowly(out_fd, result.out) : Drain(out_fd, result.out);
    if (fds[1].revents != 0) {
      err_open = err_slow ? DrainSlowly(err_pipe[0], result.err) : Drain(err_pipe[0], result.err);
    }
    // The program waits for a key once the prompt is out and the terminal has left line mode.
    const bool waits = result.out.find("Hit any key") != std::string::npos && !InLineMode(out_fd) &&
                       (!as_job || report.job != 0);
    if (!prompted && waits) {
      prompted = true;
      if (!run.keys.empty()) {
        [[maybe_unused]] ssize_t typed = ::write(out_fd, run.keys.data(), run.keys.size());
      }
      if (run.signal != 0) ::kill(as_job ? report.job : pid, run.signal);
    } else if (prompted && !typed_after_stop && report.stops > 0 && waits) {
      typed_after_stop = true;
      [[maybe_unused]] ssize_t typed =
          ::write(out_fd, run.keys_after_stop.data(), run.keys_after_stop.size());
    }
    // A pseudo-terminal stays open while the child lives; stop once the child is gone.
    if (run.console == Console::PseudoTerminal && !err_open) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        while (Drain(out_fd, result.out)) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.terminal_modes_after = LocalModes(out_fd);
        if (report_open) {
          while (Drain(report_pipe[0], report.pending)) {
          }
          ReadReportLines(report, result);
        }
        ::close(out_fd);
        ::close(err_pipe[0]);
        if (as_job) ::close(report_pipe[0]);
        return result;
      }
    }
  }
  // The output ends when no one has the terminal open any more: its modes are final.
  if (run.console == Console::PseudoTerminal) result.terminal_modes_after = LocalModes(out_fd);
  if (out_fd >= 0) ::close(out_fd);
  ::close(err_pipe[0]);
  if (as_job) ::close(report_pipe[0]);
  int status = 0;
  if (reaped) {
    status = *reaped;
  } else {
    ::waitpid(pid, &status, 0);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The rules are complete NAME=VALUE entries, and several may be given; the result is meant for
// ProgramRun::environment.
std::vector<std::string> FaultShimEnvironment(std::string_view shim,
                                              std::vector<std::string> rules) {
  // The sanitizer runtime must come first among the libraries; the shim comes before it.
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
  rules.push_back(asan);
  rules.push_back("LD_PRELOAD=" + std::string(shim));
  return rules;
}

namespace {

// The same number is spelled out in the setpriv arguments of RunAsUnprivilegedUser; the two must
// stay equal.
constexpr uid_t kNobody = 65534;

// Whether the user nobody may run `program`: a build tree below a closed home directory
// (root's, on many CI machines) is out of its reach.
bool NobodyCanRun(const std::string& program) {
  // Tried in a child because the process cannot take its privileges back. Groups go first, then
  // the group id, then the user id, since after the last step the others would be refused. access
  // checks the real user id, which setresuid changes too.
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const bool dropped = ::setgroups(0, nullptr) == 0 &&
                         ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                         ::setresuid(kNobody, kNobody, kNobody) == 0;
    ::_exit(dropped && ::access(program.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `program`, or a copy of it that everyone may run, made once per test program.
std::string ProgramForNobody(const std::string& program) {
  if (NobodyCanRun(program)) return program;
  // Lives until the test program ends; removed with everything in it then.
  static ScratchDirectory shared;
  const fs::path copy = shared.Path() / fs::path(program).filename();
  // Only the first call copies; later calls find the file and return its path.
  if (!fs::exists(copy)) {
    fs::copy_file(program, copy);
    fs::permissions(shared.Path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  return copy.string();
}

}  // namespace

bool RunAsUnprivilegedUser(ProgramRun& run) {
  // Without root there is nothing to drop, and the run stays as it is.
  if (::geteuid() != 0) return true;
  const std::string setpriv = "/usr/bin/setpriv";
  if (::access(setpriv.c_str(), X_OK) != 0) return false;
  // The program becomes an argument of setpriv, followed by its own arguments. Its path must be
  // read here, before run.program is overwritten below. Call this once per run, as a second call
  // would wrap setpriv in itself.
  std::vector<std::string> arguments = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        ProgramForNobody(run.program)};
  arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
  run.arguments = std::move(arguments);
  run.program = setpriv;
  return true;
}

void AsUnprivilegedUser(const std::function<void()>& check) {
  if (::geteuid() != 0) {
    check();
    return;
  }
  // Text still buffered at the fork would be printed by both processes.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(3);
    }
    // Failures recorded here stay in the child's memory, and so does anything else the check
    // changes. The parent learns only the exit status: 0 for passed, 1 for failed, 3 when the user
    // could not be changed.
    check();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "could not become nobody";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "as the user nobody (see above), wait status " << status;
}

ProgramResult RunKirvo(const fs::path& directory, std::vector<std::string> arguments) {
  ProgramRun run;
  run.arguments = std::move(arguments);
  run.directory = directory;
  return RunProgram(run);
}

std::string WithoutRepeatedMessages(std::string_view err) {
  // Entries that end in a newline must match the whole line; the last two are only beginnings, so
  // whatever follows them on the line is dropped as well.
  static const std::string_view repeated[] = {
      "kirvo: Files not found\n",   "kirvo: File(s) not found\n",
      "kirvo: No macros found\n",   "kirvo: Invalid command\n",
      "kirvo: Directory not found", "kirvo: Too many files in directory",
  };
  std::string kept;
  while (!err.empty()) {
    // Counts the newline in. When there is none, find gives the largest value and the minimum
    // falls back to the last character: "ab" gives 1 + 1 = 2, the whole rest.
    const std::size_t end = std::min(err.find('\n'), err.size() - 1) + 1;
    const std::string_view line = err.substr(0, end);
    err.remove_prefix(end);
    if (std::none_of(std::begin(repeated), std::end(repeated),
                     [&](std::string_view r) { return line.starts_with(r); })) {
      kept.append(line);
    }
  }
  return kept;
}

std::string Visible(std::string_view bytes) {
  std::string shown;
  // As unsigned char, a byte such as 0xFC compares as 252 and prints as \xFC; a signed one would
  // be negative. The backslash is doubled so that a real one cannot be mistaken for an escape.
  for (unsigned char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (c < 32 || c > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  return shown;
}

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& a : arguments) shown += "'" + Visible(a) + "' ";
  return shown;
}

LeaseHolder::LeaseHolder(const fs::path& file, const std::function<bool()>& on_break) {
  int ready[2];
  Check(::pipe2(ready, O_CLOEXEC) == 0, "pipe2");
  holder_ = ::fork();
  Check(holder_ >= 0, "fork");
  if (holder_ == 0) {
    sigset_t notice;
    sigemptyset(&notice);
    sigaddset(&notice, SIGIO);
    ::sigprocmask(SIG_BLOCK, &notice, nullptr);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (::write(ready[1], leased ? "y" : "n", 1) != 1 || !leased) ::_exit(2);
    const timespec patience{20, 0};
    siginfo_t info{};
    const int asked = ::sigtimedwait(&notice, &info, &patience);
    const bool done = asked == SIGIO && on_break();
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(done ? 0 : 1);
  }
  ::close(ready[1]);
  char answer = 0;
  leased_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
  ::close(ready[0]);
}

LeaseHolder::~LeaseHolder() {
  if (holder_ <= 0) return;
  ::kill(holder_, SIGKILL);
  ::waitpid(holder_, nullptr, 0);
}

bool LeaseHolder::Broken() {
  if (holder_ <= 0) return false;
  int status = 0;
  const bool ended = ::waitpid(holder_, &status, 0) == holder_;
  holder_ = -1;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kirvo::test
