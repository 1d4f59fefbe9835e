// Under strace: a run opens nothing for writing, writes to no descriptor but standard output
// and standard error, changes nothing on disk, and reads no more than the head of a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;

using test::MacroFile;
using test::ProgramResult;
using test::ProgramRun;
using test::RunProgram;
using test::ScratchDirectory;
using test::TestData;

// Everything that could put bytes on a disk or change a directory, and the reads of a file.
// A leading "?" lets strace pass over a call this architecture does not have.
constexpr const char* kTraced =
    "trace=?open,openat,?openat2,?creat,write,pwrite64,writev,pwritev,?pwritev2,sendfile,"
    "copy_file_range,splice,tee,vmsplice,?rename,renameat,?renameat2,?unlink,unlinkat,?mkdir,"
    "mkdirat,?rmdir,?link,linkat,?symlink,symlinkat,truncate,ftruncate,fallocate,?chmod,"
    "fchmod,fchmodat,?chown,?lchown,fchown,fchownat,?utime,?utimes,?futimesat,utimensat,"
    "?mknod,mknodat,setxattr,lsetxattr,fsetxattr,removexattr,lremovexattr,fremovexattr,"
    "read,pread64,readv,preadv,?preadv2,mmap";

// Calls that change a directory or a file's data or metadata: a listing has no use for any.
const std::vector<std::string_view> kForbidden = {
    "creat",        "copy_file_range", "splice",   "tee",       "rename",    "renameat",
    "renameat2",    "unlink",          "unlinkat", "mkdir",     "mkdirat",   "rmdir",
    "link",         "linkat",          "symlink",  "symlinkat", "truncate",  "ftruncate",
    "fallocate",    "chmod",           "fchmod",   "fchmodat",  "chown",     "lchown",
    "fchown",       "fchownat",        "utime",    "utimes",    "futimesat", "utimensat",
    "mknod",        "mknodat",         "setxattr", "lsetxattr", "fsetxattr", "removexattr",
    "lremovexattr", "fremovexattr"};

const std::vector<std::string_view> kWrites = {"write",    "pwrite64", "writev",  "pwritev",
                                               "pwritev2", "sendfile", "vmsplice"};

std::string StracePath() {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    fs::path candidate = fs::path(directory) / "strace";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// One line of `strace -f -y` output: "PID name(args) = result".
struct Call {
  std::string name;
  std::string arguments;  // everything after the opening parenthesis
};

std::optional<Call> ParseCall(std::string_view line) {
  std::size_t start = line.find_first_not_of("0123456789 ");
  std::size_t paren = line.find('(', start);
  if (start == std::string_view::npos || paren == std::string_view::npos) return std::nullopt;
  std::string name(line.substr(start, paren - start));
  if (name.empty() || name.find_first_of(" <.") != std::string::npos) return std::nullopt;
  return Call{name, std::string(line.substr(paren + 1))};
}

// The descriptor a call names first, as "-y" shows it: "3</path>", "1<pipe:[12]>".
struct Descriptor {
  int number = -1;
  std::string target;
};

Descriptor FirstDescriptor(std::string_view arguments) {
  Descriptor fd;
  std::size_t open = arguments.find('<');
  std::size_t comma = arguments.find(',');
  fd.number = std::atoi(std::string(arguments.substr(0, open)).c_str());
  if (open != std::string_view::npos && open < comma) {
    std::size_t close = arguments.find(">,", open);
    fd.target = std::string(arguments.substr(open + 1, close - open - 1));
  }
  return fd;
}

bool OpensForWriting(std::string_view arguments) {
  // The flags follow the quoted path; the path itself may hold any text.
  std::size_t quote = arguments.find("\", ");
  std::string_view flags = quote == std::string_view::npos ? arguments : arguments.substr(quote);
  for (std::string_view flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_TMPFILE"}) {
    if (flags.find(flag) != std::string_view::npos) return true;
  }
  return false;
}

// Bytes a read asks for: its last argument.
long ReadCount(const Call& call) {
  std::size_t close = call.arguments.rfind(") = ");
  std::size_t comma = call.arguments.rfind(", ", close);
  if (close == std::string::npos || comma == std::string::npos) return 0;
  return std::atol(call.arguments.substr(comma + 2, close - comma - 2).c_str());
}

class TracedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    strace_ = StracePath();
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
    ProgramRun probe;
    probe.program = strace_;
    probe.arguments = {"-qq", "-o", "/dev/null", "--", "/bin/true"};
    if (RunProgram(probe).status != 0) GTEST_SKIP() << "strace cannot trace here";

    for (const char* name : {"MEMO.WPM", "envelope.wpm", "SIGNOFF", "LETTER.DOC", "Brief.EDM"}) {
      fixture_.AddFile(name, TestData(std::string("real/") + name));
    }
    fixture_.AddFile("sub/Deeper Macro.wpm", MacroFile("one level down"));
    fixture_.AddDirectory("X.WPM");
    ::mkfifo((fixture_.Path() / "PIPE.WPM").c_str(), 0644);
    fs::create_symlink("nowhere", fixture_.Path() / "DANGLE.WPM");
    big_ = fixture_.AddFile("BIG.WPM", MacroFile("big"));
    std::error_code ignored;
    fs::resize_file(big_, (std::uintmax_t{4} << 30) + 128, ignored);
  }

  // Runs the program under strace; returns its result and the trace.
  ProgramResult Traced(const std::vector<std::string>& arguments, std::string& trace) {
    const fs::path log = logs_.Path() / "trace";
    ProgramRun run;
    run.program = strace_;
    run.arguments = {"-f", "-qq", "-y", "-o", log.string(), "-e", kTraced, "--", KIRVO_BINARY};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.directory = fixture_.Path();
    // The leak checker cannot work under a tracer; the other checks stay.
    std::string asan = "ASAN_OPTIONS=";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(given) + ":";
    run.environment = {asan + "detect_leaks=0"};
    ProgramResult result = RunProgram(run);
    trace = test::ReadFileBytes(log);
    return result;
  }

  std::string strace_;
  ScratchDirectory fixture_;
  ScratchDirectory logs_;  // outside the fixture: strace, not the program, writes here
  fs::path big_;
};

TEST_F(TracedRun, NothingIsOpenedForWritingOrWrittenButStandardOutputAndError) {
  struct TracedCase {
    std::vector<std::string> arguments;
    int status;
  };
  const TracedCase runs[] = {
      {{"*.*"}, 0},
      {{"*.wpm", "/h", "/s"}, 0},
      {{"sub/*.wpm"}, 0},
      {{"big.wpm"}, 0},
      {{}, 0},
      {{"/?"}, 0},
      {{"/h", "*.wpm"}, 2},
      {{"nodir/*.*"}, 2},
      {{"*.xyz"}, 1},
      {{"sub/.x"}, 1},
      {{"pipe.wpm"}, 1},
      {{"x.wpm/*.*"}, 1},
  };
  for (const auto& [arguments, status] : runs) {
    const std::string shown = arguments.empty() ? "(none)" : arguments[0];
    std::string trace;
    ProgramResult result = Traced(arguments, trace);
    EXPECT_EQ(result.status, status) << shown << ": " << result.err;
    EXPECT_FALSE(result.out.empty()) << shown;
    EXPECT_NE(trace.find("openat("), std::string::npos) << shown << ": the trace is empty";

    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
      std::optional<Call> call = ParseCall(line);
      if (!call) continue;
      const std::string& name = call->name;
      if (name == "open" || name == "openat" || name == "openat2") {
        EXPECT_FALSE(OpensForWriting(call->arguments)) << shown << ": " << line;
      } else if (std::find(kForbidden.begin(), kForbidden.end(), name) != kForbidden.end()) {
        ADD_FAILURE() << shown << ": " << line;
      } else if (std::find(kWrites.begin(), kWrites.end(), name) != kWrites.end()) {
        // The sanitizers' runtime probes memory through pipes of its own; no disk there.
        Descriptor fd = FirstDescriptor(call->arguments);
        bool standard = fd.number == 1 || fd.number == 2;
        EXPECT_TRUE(standard || fd.target.rfind("pipe:[", 0) == 0) << shown << ": " << line;
      }
    }
  }
}

TEST_F(TracedRun, OfAFourGibibyteMacroOnlyTheHeadIsRead) {
  std::string trace;
  ProgramResult result = Traced({"big.wpm", "/s"}, trace);
  EXPECT_EQ(result.out, "BIG      WPM    big\r\n\r\n");
  const std::string target = fs::canonical(big_).string();
  long asked = 0;
  int reads = 0;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::optional<Call> call = ParseCall(line);
    if (!call) continue;
    if (call->name == "mmap") {
      EXPECT_EQ(call->arguments.find("<" + target + ">"), std::string::npos) << line;
      continue;
    }
    if (call->name.rfind("read", 0) != 0 && call->name.rfind("pread", 0) != 0) continue;
    if (FirstDescriptor(call->arguments).target != target) continue;
    asked += ReadCount(*call);
    ++reads;
  }
  EXPECT_GE(reads, 1) << trace;
  EXPECT_LE(asked, 128) << trace;
}

// A file of /proc or /sys says 0 and is never read, in either listing, whatever its status
// gives as its size (a /sys attribute says 4096).
TEST_F(TracedRun, APseudoFileIsNeverRead) {
  std::error_code missing;
  if (!fs::is_regular_file("/sys/kernel/profiling", missing)) {
    GTEST_SKIP() << "no /sys/kernel/profiling here";
  }
  const std::vector<std::string> runs[] = {
      {"--format=text", "/sys/kernel/profiling", "/proc/version"},
      {"/sys/kernel/*.*"},
      {"/proc/sys/kernel/*.*"},
  };
  for (const std::vector<std::string>& arguments : runs) {
    std::string trace;
    const ProgramResult result = Traced(arguments, trace);
    EXPECT_EQ(result.status, 1) << arguments[0] << ": " << result.err;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
      std::optional<Call> call = ParseCall(line);
      if (!call || call->name.find("read") == std::string::npos) continue;
      const std::string target = FirstDescriptor(call->arguments).target;
      // The sanitizers' runtime reads the process's own maps, command line and environment.
      const std::size_t own = target.find_first_not_of("0123456789", 6);
      const bool own_process = target.rfind("/proc/", 0) == 0 && own > 6 &&
                               own != std::string::npos && target[own] == '/';
      const bool pseudo =
          target.rfind("/sys/", 0) == 0 || (target.rfind("/proc/", 0) == 0 && !own_process);
      EXPECT_FALSE(pseudo) << arguments[0] << ": " << line;
    }
  }
}

}  // namespace
}  // namespace kirvo
