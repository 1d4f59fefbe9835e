// Helpers shared by the tests: scratch directories, fixture files, running the built program.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kirvo::test {

// A fresh directory under the system's temporary folder, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes `bytes` to the relative path, making parent directories.
  std::filesystem::path AddFile(std::string_view relative, std::string_view bytes = {}) const;
  std::filesystem::path AddDirectory(std::string_view relative) const;
  // Lets every user read and search the directory itself (it is made for its owner only), for
  // the parts of a test that run as an unprivileged user.
  void OpenToOthers() const;

 private:
  std::filesystem::path path_;
};

// A 128-byte WordPerfect macro head with this description: signature, file type 1, the
// description zero-terminated at offset 36 and the document area right after it.
std::string MacroFile(std::string_view description);

// The DOS form of a host path as the command line hands it over: drive, backslashes, uppercase.
std::string DosPathOf(const std::filesystem::path& host);

// The same path as the user types it: drive and backslashes, the case kept.
std::string DosSpellingOf(const std::filesystem::path& host);

// The DOS names that one directory of these host names gives them, all named at once, in their
// dotted form ("NAME.EXT", "NAME"); "" for an entry left without one.
std::vector<std::string> DottedDosNames(const std::vector<std::string>& host_names);

// `size` different host names in random order, made of pieces that give case twins, names only
// an alias fits, aliases that plain names already hold, long runs of one alias shape, long
// shared beginnings, hidden names, several dots, UTF-8 and a zero byte (no host name holds one,
// but the naming must take any bytes).
std::vector<std::string> RandomHostNames(std::mt19937& random, std::size_t size);

// Sets a file's modification time to this local time; false when the host refuses.
bool SetLocalModificationTime(const std::filesystem::path& file, int year, int month, int day,
                              int hour = 0, int minute = 0, int second = 0);

// Makes `to` the current directory for the guard's lifetime.
class CurrentDirectoryGuard {
 public:
  explicit CurrentDirectoryGuard(const std::filesystem::path& to);
  ~CurrentDirectoryGuard();
  CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
  CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

 private:
  std::filesystem::path saved_;
};

// The base of a suite whose tests share one scratch directory: the suite's `Fill` makes its
// files once, before the suite's first test; the directory goes after its last.
template <typename Suite>
class SharedScratchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new ScratchDirectory();
    Suite::Fill(*shared_);
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  static ScratchDirectory& Shared() { return *shared_; }

 private:
  inline static ScratchDirectory* shared_ = nullptr;
};

// The report's fixed texts.
inline const std::string kPrinterSetUp =
    "\x1b"
    "E\x1b&a7L\x1b&l5E\x1b&l55F\x1b&k0S";
inline const std::string kHeading =
    "FILENAME        MACRO DESCRIPTION\r\n"
    "------------    ---------------------------------------\r\n";
inline const std::string kUsage = "KIRVO [drive:\\][path\\]filename.ext [/h] [/s]";

// The bytes of a file under the project's test data folder.
std::string TestData(std::string_view relative);
std::string ReadFileBytes(const std::filesystem::path& path);
// Everything a descriptor yields until its end (or an error other than EINTR).
std::string ReadToEnd(int fd);

struct ProgramResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal
  // With a pseudo-terminal: its local modes (termios c_lflag) before the run and after it.
  unsigned long terminal_modes_before = 0;
  unsigned long terminal_modes_after = 0;
  // As a job: the terminal's local modes when the program first stopped; none if it never did.
  std::optional<unsigned long> terminal_modes_while_stopped;
  // As a job: how many bytes it left in the terminal's input, for the shell to read next.
  std::optional<std::size_t> unread_input_bytes;
};

enum class Console { Redirected, PseudoTerminal };

enum class Blocking { Yes, No };

// With a pseudo-terminal: the program alone in the terminal's session (its leader), or as a
// job of a small job-control shell, which leads the session and starts the program in a process
// group of its own, in the terminal's foreground or in the background.
enum class Job { None, Foreground, Background };

// What that shell does each time the job stops, after it took the terminal back and set its
// own mode again (as bash does): `fg` (the terminal to the job, SIGCONT), `bg` (SIGCONT alone),
// or `kill %1` (SIGTERM and SIGCONT, the job still in the background).
enum class AfterStop { Foreground, Background, Terminate };

// Where a redirected run's standard output or standard error goes: a pipe read as the program
// writes; a non-blocking pipe (the flag belongs to the pipe, so the program sees it) that is
// not read until it is full, then a little at a time, so that the program finds it full;
// standard output closed, on /dev/full, or a pipe whose reader is gone before the run starts.
enum class Stream { Pipe, SlowNonBlockingPipe, Closed, FullDevice, PipeWithoutReader };

// SIGPIPE as the parent hands it over: its default action, or ignored (which exec keeps, as a
// service manager or a CI runner may hand it over).
enum class BrokenPipe { EndsTheProcess, Ignored };

struct ProgramRun {
  std::vector<std::string> arguments;  // after the program name
  std::filesystem::path directory;     // working directory; empty: the test's own
  Console console = Console::Redirected;
  std::string keys;  // typed on the pseudo-terminal once the program waits for a key
  int signal = 0;    // then sent to the program, when not 0
  // With a pseudo-terminal: the terminal as the parent hands it over, blocking or not (the flag
  // belongs to the open terminal, standard input and output alike).
  Blocking terminal = Blocking::Yes;
  Job job = Job::None;
  AfterStop after_stop = AfterStop::Foreground;
  // Typed once the job has stopped and waits for a key again.
  std::string keys_after_stop;
  // Extra NAME=VALUE entries; a NAME alone takes the variable out of the environment. A run
  // on a pseudo-terminal has TERM=xterm unless they say otherwise, as a terminal window would.
  std::vector<std::string> environment;
  std::string program = KIRVO_BINARY;
  // Redirected runs: where standard output and standard error go (standard error: Pipe or
  // SlowNonBlockingPipe).
  Stream standard_output = Stream::Pipe;
  Stream standard_error = Stream::Pipe;
  BrokenPipe broken_pipe = BrokenPipe::EndsTheProcess;
  // A run still going after this long is killed (status 128 + 9): a hang fails, never blocks.
  std::chrono::milliseconds limit = std::chrono::seconds(60);
};

// Runs the program and collects what it wrote. With a pseudo-terminal, standard input and
// output are both its slave side, and `out` holds what the terminal received.
ProgramResult RunProgram(const ProgramRun& run);

// The environment of a run with the fault shim at `shim` preloaded and these rules of it
// (see fault_shim.cpp), for ProgramRun::environment.
std::vector<std::string> FaultShimEnvironment(std::string_view shim,
                                              std::vector<std::string> rules);

// Makes `run` a run as an unprivileged user when the tests run as root (through setpriv), so
// that file permissions hold for it; the files it needs must be open to others. False when
// the tests run as root and no setpriv is here.
bool RunAsUnprivilegedUser(ProgramRun& run);

// Runs `check` where file permissions hold: in a child process as the user nobody (uid and
// gid 65534, no supplementary groups, as `setpriv --reuid=65534 --regid=65534 --clear-groups`)
// when the tests run as root, else right here. The child's failures are printed as they happen
// and fail the current test. The files `check` needs must be open to others.
void AsUnprivilegedUser(const std::function<void()>& check);

// Shorthand: the built program with these arguments in this directory, output redirected.
ProgramResult RunKirvo(const std::filesystem::path& directory, std::vector<std::string> arguments);

// Standard error without the lines that repeat a message standard output shows in place of a
// listing ("kirvo: Files not found"), as a run whose standard output is no terminal has them:
// for tests about everything else on standard error.
std::string WithoutRepeatedMessages(std::string_view err);

// Makes bytes readable in failure messages: CR as \r, LF as \n, others outside 32..126 as \xHH.
std::string Visible(std::string_view bytes);

// A command line for failure messages: each argument quoted, its bytes made Visible.
std::string Shown(const std::vector<std::string>& arguments);

// Another process holding a write lease on `file`, as a file server with kernel oplocks does.
// When the kernel asks it to let go (someone opened the file), it runs `on_break` (in that
// process) and then lets go, so that a reader that does not wait sees the file still held.
class LeaseHolder {
 public:
  LeaseHolder(const std::filesystem::path& file, const std::function<bool()>& on_break);
  ~LeaseHolder();
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  // False where the file system has no leases (the holder has ended then).
  bool Leased() const { return leased_; }
  // Waits for the holder to end: true when it was asked to let go and `on_break` said true.
  bool Broken();

 private:
  pid_t holder_ = -1;
  bool leased_ = false;
};

}  // namespace kirvo::test
