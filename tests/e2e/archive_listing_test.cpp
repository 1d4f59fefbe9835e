// The Linux listing (`--format`, `--json`, `-r`) end to end, over one small tree that holds
// what archives on Linux disks hold: long, UTF-8 and odd names, case twins, links that loop,
// an unreadable directory, a FIFO, empty and non-macro files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;

using test::MacroFile;
using test::ProgramResult;
using test::Shown;
using test::Visible;

// A document head: the signature with file type 10, so no macro.
std::string DocumentFile() {
  std::string head = MacroFile("not a macro");
  head[9] = 10;
  return head;
}

const std::string kTab = "Tab\there \x1b[31m red\x7f \x81";
const std::string kNewline = "tree/new\nline.wpm";
const std::string kNotUtf8 = "tree/bad\xff.wpm";

// The tree, made once per test in the test's own scratch directory.
class ArchiveTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.AddFile("tree/Memo.wpm", MacroFile("Memo lower"));
    dir_.AddFile("tree/MEMO.WPM", MacroFile("Memo upper"));
    dir_.AddFile("tree/Macro number 00017.wpm", MacroFile("Seventeen"));
    dir_.AddFile("tree/café.wpm", MacroFile("Caf\x82"));  // é in code page 437
    dir_.AddFile(kNewline, MacroFile("Newline"));
    dir_.AddFile(kNotUtf8, MacroFile("Not UTF-8"));
    dir_.AddFile("tree/ctrl.wpm", MacroFile(kTab));
    dir_.AddFile("tree/brief.EDM", MacroFile("Brief"));
    dir_.AddFile("tree/empty.wpm");
    dir_.AddFile("tree/letter.wpm", DocumentFile());
    dir_.AddFile("tree/notes.txt", MacroFile("No extension"));
    dir_.AddFile("tree/sub/Sign.wpm", MacroFile("Sign-off"));
    dir_.AddFile("tree/sub/deeper/x.wpm", MacroFile("Deep"));
    dir_.AddFile("tree/locked/hidden.wpm", MacroFile("Behind a lock"));
    dir_.AddFile("-r", MacroFile("A file named -r"));
    const fs::path tree = dir_.Path() / "tree";
    ASSERT_EQ(::mkfifo((tree / "fifo.wpm").c_str(), 0644), 0);
    fs::create_directory_symlink(".", tree / "loop");
    fs::create_symlink("self.wpm", tree / "self.wpm");
    fs::create_symlink("nowhere.wpm", tree / "dangling.wpm");
    fs::create_symlink("Memo.wpm", tree / "link.wpm");
    fs::create_directory_symlink("sub", tree / "sublink");
    // Unreadable for anyone but root; the fault library makes it so for root as well.
    fs::permissions(tree / "locked", fs::perms::none);
  }
  void TearDown() override { fs::permissions(dir_.Path() / "tree/locked", fs::perms::owner_all); }

  ProgramResult Run(std::vector<std::string> arguments, const fs::path& directory = {}) const {
    test::ProgramRun run;
    run.arguments = std::move(arguments);
    run.directory = directory.empty() ? dir_.Path() : directory;
    run.environment = test::FaultShimEnvironment(KIRVO_FAULT_SHIM, {"KIRVO_FAIL_OPEN=locked:13"});
    return test::RunProgram(run);
  }

  test::ScratchDirectory dir_;
};

// The files of `tree` itself, as the text listing shows them: extension then name, as the DOS
// listing orders them, the case twins by their bytes.
const std::string kTreeText =
    "tree/brief.EDM: Brief\n"
    "$'tree/bad\\377.wpm': Not UTF-8\n"
    "tree/café.wpm: Café\n"
    "tree/ctrl.wpm: Tab\there ←[31m red⌂ ü\n"
    "tree/link.wpm: Memo lower\n"
    "tree/Macro number 00017.wpm: Seventeen\n"
    "tree/MEMO.WPM: Memo upper\n"
    "tree/Memo.wpm: Memo lower\n"
    "$'tree/new\\nline.wpm': Newline\n";
const std::string kSubText =
    "tree/sub/Sign.wpm: Sign-off\n"
    "tree/sub/deeper/x.wpm: Deep\n";
const std::string kLockedError = "kirvo: 'tree/locked': Permission denied\n";

struct Case {
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  int status;
};

TEST_F(ArchiveTree, TextListingHasItsLinesErrorsAndStatus) {
  const std::string usage = "Try 'kirvo --help' for more information.\n";
  const std::vector<Case> cases = {
      // One directory: its macro files only, nothing below it.
      {{"--format=text", "tree"}, kTreeText, "", 0},
      {{"--format", "text", "tree/"}, kTreeText, "", 0},
      // The tree: files first, then the directories by name; links to directories inside the
      // tree are not followed, the unreadable one is named and the listing goes on.
      {{"-r", "tree"}, kTreeText + kSubText, kLockedError, 2},
      {{"tree", "--recursive"}, kTreeText + kSubText, kLockedError, 2},
      // A link named on the command line is followed; each path is listed as often as named.
      {{"-r", "tree/sublink"},
       "tree/sublink/Sign.wpm: Sign-off\ntree/sublink/deeper/x.wpm: Deep\n",
       "",
       0},
      {{"-r", "tree/sub", "tree/sublink", "tree/sub/deeper"},
       kSubText + "tree/sublink/Sign.wpm: Sign-off\ntree/sublink/deeper/x.wpm: Deep\n"
                  "tree/sub/deeper/x.wpm: Deep\n",
       "",
       0},
      {{"-r", "tree/loop/sub"},
       "tree/loop/sub/Sign.wpm: Sign-off\ntree/loop/sub/deeper/x.wpm: Deep\n",
       "",
       0},
      // A file named on the command line is looked at whatever its name; the paths keep their
      // order.
      {{"-r", "tree/notes.txt", "tree/sub", "tree/link.wpm"},
       "tree/notes.txt: No extension\n" + kSubText + "tree/link.wpm: Memo lower\n",
       "",
       0},
      // Nothing that is a macro: status 1. A FIFO is never opened (this would hang), an empty
      // file and a document are no macros, links that lead nowhere are nothing.
      {{"-r", "tree/fifo.wpm", "tree/empty.wpm", "tree/letter.wpm"}, "", "", 1},
      {{"-r", "tree/dangling.wpm"},
       "",
       "kirvo: 'tree/dangling.wpm': No such file or directory\n",
       2},
      {{"-r", "tree/self.wpm"},
       "",
       "kirvo: 'tree/self.wpm': Too many levels of symbolic links\n",
       2},
      {{"-r", "tree/locked"}, "", kLockedError, 2},
      {{"-r", "nosuch", "tree/sub"}, kSubText, "kirvo: 'nosuch': No such file or directory\n", 2},
      {{"--format=text", kNewline, "tree/sub"},
       "$'tree/new\\nline.wpm': Newline\n" + kSubText.substr(0, kSubText.find('\n') + 1),
       "",
       0},
      // `--` ends the options.
      {{"-r", "--", "-r"}, "-r: A file named -r\n", "", 0},
      {{"--json", "--format=text", "--", "-r"}, "-r: A file named -r\n", "", 0},
      // Options the listing does not know, and formats it does not have.
      {{"-r", "-x", "tree"}, "", "kirvo: unknown option '-x'\n" + usage, 2},
      {{"--format=xml", "tree"},
       "",
       "kirvo: unknown format 'xml'; the formats are text and json\n" + usage,
       2},
      {{"-r", "--format"}, "", "kirvo: option '--format' requires an argument\n" + usage, 2},
  };
  for (const Case& c : cases) {
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << Shown(c.arguments);
    EXPECT_EQ(Visible(result.err), Visible(c.err)) << Shown(c.arguments);
    EXPECT_EQ(result.status, c.status) << Shown(c.arguments);
  }
}

TEST_F(ArchiveTree, WithoutAPathTheCurrentDirectoryIsListedUnderItsOwnNames) {
  const ProgramResult result = Run({"-r"}, dir_.Path() / "tree/sub");
  EXPECT_EQ(result.out, "Sign.wpm: Sign-off\ndeeper/x.wpm: Deep\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// Without the listing's options the DOS tool runs, byte for byte as ever, and `-?` among them
// shows its help screen; standard error says where the Linux listing is described.
TEST_F(ArchiveTree, WithoutItsOptionsTheDosToolRuns) {
  const ProgramResult dos = Run({"tree/sub/*.wpm"});
  EXPECT_EQ(Visible(dos.out), Visible(test::kHeading + "SIGN     WPM    Sign-off\r\n\r\n"));
  EXPECT_EQ(dos.status, 0);

  const std::string help = test::TestData("help-screen.txt");
  const std::string pointer =
      "kirvo: for real names, recursion and JSON: kirvo -r [OPTION]... [PATH]...; kirvo --help "
      "lists the options, man kirvo has the rest\n";
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-?"}}) {
    const ProgramResult result = Run(arguments);
    EXPECT_EQ(result.out, help) << Shown(arguments);
    EXPECT_EQ(result.err, pointer) << Shown(arguments);
    EXPECT_EQ(result.status, 0) << Shown(arguments);
  }
  const ProgramResult dos_help = Run({"/?"});
  EXPECT_EQ(dos_help.out, help);
  EXPECT_EQ(dos_help.err, "");
}

// A Python interpreter for parsing JSON with a real parser; empty when there is none.
std::string Python() {
  for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

// Parses each line of `file` as JSON and prints one line per record: each field as
// name=hex of its UTF-8 bytes (null as "null", a number as it is), the base64 fields decoded
// (strictly) to hex.
const char* const kJsonFields = R"(import base64, json, sys
data = open(sys.argv[1], 'rb').read()
assert data.endswith(b'\n') or data == b'', 'the last record ends its line'
for line in data.split(b'\n')[:-1]:
    record = json.loads(line.decode('utf-8'))
    assert isinstance(record, dict)
    fields = []
    for key in sorted(record):
        value = record[key]
        if value is None:
            shown = 'null'
        elif isinstance(value, int):
            shown = str(value)
        elif key.endswith('_bytes'):
            shown = base64.b64decode(value, validate=True).hex()
        else:
            shown = value.encode('utf-8').hex()
        fields.append(key + '=' + shown)
    print(' '.join(fields))
)";

// The year of the moment, UTC, as the JSON records write it.
std::string RecentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  return std::to_string(utc.tm_year + 1900) + "-";
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

using Record = std::map<std::string, std::string>;

std::vector<Record> ParsedJson(const fs::path& file) {
  test::ProgramRun run;
  run.program = Python();
  run.arguments = {"-c", kJsonFields, file.string()};
  const ProgramResult parsed = test::RunProgram(run);
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  std::vector<Record> records;
  std::istringstream lines(parsed.out);
  for (std::string line; std::getline(lines, line);) {
    Record record;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
      const std::size_t equals = field.find('=');
      record[field.substr(0, equals)] = field.substr(equals + 1);
    }
    records.push_back(record);
  }
  return records;
}

// The DOS names that the DOS listing itself shows for the macros of a directory, by
// description.
std::map<std::string, std::set<std::string>> DosNamesByDescription(const std::string& listing) {
  std::map<std::string, std::set<std::string>> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 17 || line.starts_with("FILENAME") || line.starts_with("---")) continue;
    if (line.back() == '\r') line.pop_back();
    const std::string name = line.substr(0, line.find(' '));
    std::string extension = line.substr(9, 3);
    extension.erase(extension.find_last_not_of(' ') + 1);
    names[line.substr(16)].insert(extension.empty() ? name : name + "." + extension);
  }
  return names;
}

TEST_F(ArchiveTree, JsonRecordsParseAndHoldEveryField) {
  if (Python().empty()) GTEST_SKIP() << "no python3 to parse JSON with";
  const ProgramResult result = Run({"--json", "-r", "tree", "tree/notes.txt"});
  EXPECT_EQ(result.err, kLockedError);
  EXPECT_EQ(result.status, 2);
  const fs::path output = dir_.Path() / "listing.json";
  { std::ofstream(output, std::ios::binary) << result.out; }
  const std::vector<Record> records = ParsedJson(output);

  std::map<std::string, std::set<std::string>> dos_names =
      DosNamesByDescription(Run({"tree/*.wpm"}).out + Run({"tree/*.edm"}).out +
                            Run({"tree/sub/*.wpm"}).out + Run({"tree/sub/deeper/*.wpm"}).out);
  dos_names["No extension"] = {"NOTES.TXT"};
  // The link and one of the twins share a description: the link keeps its plain name.
  dos_names["Memo lower"].erase("LINK.WPM");

  struct Expected {
    std::string path;
    std::string description;  // the raw bytes
    std::string shown;        // as the text listing shows them
  };
  const std::vector<Expected> expected = {
      {"tree/brief.EDM", "Brief", "Brief"},
      {kNotUtf8, "Not UTF-8", "Not UTF-8"},
      {"tree/café.wpm", "Caf\x82", "Café"},
      {"tree/ctrl.wpm", kTab, "Tab\there ←[31m red⌂ ü"},
      {"tree/link.wpm", "Memo lower", "Memo lower"},
      {"tree/Macro number 00017.wpm", "Seventeen", "Seventeen"},
      {"tree/MEMO.WPM", "Memo upper", "Memo upper"},
      {"tree/Memo.wpm", "Memo lower", "Memo lower"},
      {kNewline, "Newline", "Newline"},
      {"tree/sub/Sign.wpm", "Sign-off", "Sign-off"},
      {"tree/sub/deeper/x.wpm", "Deep", "Deep"},
      {"tree/notes.txt", "No extension", "No extension"},
  };
  ASSERT_EQ(records.size(), expected.size()) << Visible(result.out);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    // The fixture's heads: a WordPerfect file type 1 of no product or version, 128 bytes long,
    // all of them written moments ago.
    Record want = {{"path", Hex(e.path)},
                   {"description", Hex(e.shown)},
                   {"description_bytes", Hex(e.description)},
                   {"size", "128"},
                   {"modified", records[i].at("modified")},
                   {"product", "0"},
                   {"file_type", "1"},
                   {"major_version", "0"},
                   {"minor_version", "0"}};
    EXPECT_TRUE(records[i].at("modified").starts_with(Hex(RecentYear())))
        << records[i].at("modified");
    if (e.path == kNotUtf8) {
      want["path"] = Hex("tree/bad\xEF\xBF\xBD.wpm");  // U+FFFD for the byte
      want["path_bytes"] = Hex(e.path);
    }
    const std::set<std::string>& names = dos_names[e.description];
    EXPECT_EQ(names.size(), 1u) << Visible(e.path);
    want["dos_name"] = Hex(e.path == "tree/link.wpm" ? "LINK.WPM" : *names.begin());
    EXPECT_EQ(records[i], want) << Visible(e.path);
  }
}

// Runs kirvo through the shell, standard error into standard output: `shell` comes before
// the program (a ulimit, say), `wrapper` runs it (taskset, say), the arguments after it.
ProgramResult RunThroughShell(const fs::path& directory, const std::string& shell,
                              const std::string& wrapper, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment = {}) {
  test::ProgramRun run;
  run.program = "/bin/sh";
  // The fault shim goes to the program alone: the shell and the wrapper are no programs of this
  // build (a sanitized shim would not load into them).
  run.arguments = {
      "-c", shell + "; exec " + wrapper + " env LD_PRELOAD=\"$KIRVO_SHIM\" \"$0\" \"$@\" 2>&1",
      KIRVO_BINARY};
  run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
  run.directory = directory;
  for (std::string& variable : test::FaultShimEnvironment(KIRVO_FAULT_SHIM, environment)) {
    if (variable.starts_with("LD_PRELOAD=")) variable.replace(0, 10, "KIRVO_SHIM");
    run.environment.push_back(variable);
  }
  return test::RunProgram(run);
}

// A tree of more directories than are read at once, some of them unreadable: standard output
// and standard error, in one stream, come in the order a walk on one thread gives them,
// whichever directory was read first, for the tree and for its directories named one by one
// (as the shell expands `tree/*`). Several runs, since which one is read first changes.
TEST(ArchiveWalkOrder, ManyDirectoriesComeInTheOrderOfTheWalk) {
  test::ScratchDirectory dir;
  std::string expected;
  for (int i = 0; i < 24; ++i) {
    const std::string d = "tree/d" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    dir.AddFile(d + "/b.wpm", MacroFile(d + " b"));
    dir.AddFile(d + "/A.wpm", MacroFile(d + " A"));
    expected += d + "/A.wpm: " + d + " A\n" + d + "/b.wpm: " + d + " b\n";
    if (i % 3 == 0) {
      dir.AddFile(d + "/inner/c.wpm", MacroFile(d + " c"));
      dir.AddFile(d + "/inner/deep/e.wpm", MacroFile(d + " e"));
      expected += d + "/inner/c.wpm: " + d + " c\n" + d + "/inner/deep/e.wpm: " + d + " e\n";
    }
    if (i % 5 == 2) {
      dir.AddFile(d + "/locked/z.wpm", MacroFile(d + " z"));
      expected += "kirvo: '" + d + "/locked': Permission denied\n";
    }
  }
  for (const std::string paths : {"tree", "tree/*"}) {
    for (int round = 0; round < 5; ++round) {
      const ProgramResult result =
          RunThroughShell(dir.Path(), "set -- -r " + paths, "", {}, {"KIRVO_FAIL_OPEN=locked:13"});
      EXPECT_EQ(result.out, expected) << paths << ", round " << round;
      EXPECT_EQ(result.status, 2);
    }
  }
}

// Makes `levels` directories named `name`, each in the one before, from `top` (which it makes),
// a macro in each and, with `side`, a directory "s" with a macro beside the next level; the
// listing's lines. Names are opened one by one: the whole path is far beyond PATH_MAX.
std::string MakeChain(const fs::path& top, int levels, bool side, const std::string& name = "c") {
  EXPECT_EQ(::mkdir(top.c_str(), 0755), 0);
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(at, 0);
  const auto put = [](int directory, const char* file, const std::string& description) {
    const int fd = ::openat(directory, file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string head = MacroFile(description);
    EXPECT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ::close(fd);
  };
  std::string listing;
  std::string path = top.filename().string();
  for (int level = 0; level < levels; ++level) {
    put(at, "m.wpm", "level " + std::to_string(level));
    listing += path + "/m.wpm: level " + std::to_string(level) + "\n";
    std::string side_lines;
    if (side) {
      EXPECT_EQ(::mkdirat(at, "s", 0755), 0);
      const int s = ::openat(at, "s", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      put(s, "x.wpm", "side " + std::to_string(level));
      ::close(s);
      side_lines = path + "/s/x.wpm: side " + std::to_string(level) + "\n";
    }
    EXPECT_EQ(::mkdirat(at, name.c_str(), 0755), 0);
    const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = next;
    path += "/" + name;
    // The side directory sorts after the chain's: it comes once the chain below is listed.
    if (side) listing += "\x01" + side_lines;  // marks where it goes back to, below
  }
  ::close(at);
  if (!side) return listing;
  // Each side line comes after all of the deeper levels: the marks, innermost last, unwound.
  std::vector<std::string> sides;
  std::string chain;
  std::size_t from = 0;
  while (from < listing.size()) {
    const std::size_t mark = listing.find('\x01', from);
    if (mark == std::string::npos) {
      chain += listing.substr(from);
      break;
    }
    chain += listing.substr(from, mark - from);
    const std::size_t end = listing.find('\n', mark);
    sides.push_back(listing.substr(mark + 1, end - mark));
    from = end + 1;
  }
  for (auto it = sides.rbegin(); it != sides.rend(); ++it) chain += *it;
  return chain;
}

// Trees deeper than the descriptors or the stack of one directory a level would allow: every
// macro listed, as find lists them, and nothing on standard error.
TEST(ArchiveWalkDepth, EveryLevelIsListedWithFewDescriptorsAndLittleStack) {
  struct Shape {
    int levels;
    bool side;
    std::string limit;
  };
  for (const Shape& shape : {Shape{2000, true, "ulimit -n 32"}, Shape{5000, false, "ulimit -s 512"},
                             Shape{1200, true, "ulimit -n 32 -s 256"}}) {
    test::ScratchDirectory dir;
    const std::string expected = MakeChain(dir.Path() / "t", shape.levels, shape.side);
    const ProgramResult result = RunThroughShell(dir.Path(), shape.limit, "", {"-r", "t"});
    EXPECT_TRUE(result.out == expected)
        << shape.limit << ": " << std::count(result.out.begin(), result.out.end(), '\n')
        << " lines of " << std::count(expected.begin(), expected.end(), '\n') << "; "
        << result.out.substr(0, 300);
    EXPECT_EQ(result.status, 0) << shape.limit;
  }
}

// With every link followed (-R), a directory opened again on the way back up is found through
// the links it was reached by, and is the one listed: the rest of it is listed.
TEST(ArchiveWalkDepth, ADirectoryOpenedAgainThroughLinksIsTheOneListed) {
  test::ScratchDirectory dir;
  const std::string chain = MakeChain(dir.Path() / "Y", 8, false);
  dir.AddFile("R/p/z/m.wpm", MacroFile("after the link"));
  fs::create_directory(dir.Path() / "t");
  fs::create_directory_symlink("../R", dir.Path() / "t/a");
  fs::create_directory_symlink("../../Y", dir.Path() / "R/p/x");
  std::string expected;
  std::istringstream lines(chain);
  for (std::string line; std::getline(lines, line);) expected += "t/a/p/x" + line.substr(1) + "\n";
  expected += "t/a/p/z/m.wpm: after the link\n";
  for (const std::string wrapper : {"", "taskset -c 0"}) {
    const ProgramResult result = RunThroughShell(dir.Path(), "true", wrapper, {"-R", "t"});
    EXPECT_EQ(result.out, expected) << wrapper;
    EXPECT_EQ(result.status, 0) << wrapper;
  }
}

// A directory that the walk let go of and opens again on the way back up, swapped meanwhile
// for another (the tree below it moved into the new one): a failure of that directory, and
// nothing of the new one, nor the rest of the old one, is listed. A lease on the deepest macro
// holds the walk there while the directories are swapped; the chain is deeper than the levels
// the walk keeps open.
TEST(ArchiveWalkDepth, ADirectorySwappedBeforeItIsOpenedAgainIsAFailure) {
  test::ScratchDirectory dir;
  const std::string below_b = "b/c/d/e/f/g/h/i/j/k/l/n/o/p/q";
  const fs::path deepest = dir.AddFile("t/a/" + below_b + "/m.wpm", MacroFile("Deep"));
  dir.AddFile("t/a/z/old.wpm", MacroFile("old z"));
  // The walk waits at the deepest macro: `a` becomes another directory, `b` moves into it.
  test::LeaseHolder holder(deepest, [&] {
    const fs::path t = dir.Path() / "t";
    std::error_code error;
    fs::rename(t / "a", t / "old", error);
    fs::create_directories(t / "a/z", error);
    fs::rename(t / "old/b", t / "a/b", error);
    return !error;
  });
  if (!holder.Leased()) GTEST_SKIP() << "no leases on this file system";
  test::ProgramRun run;
  run.arguments = {"-r", "t"};
  run.directory = dir.Path();
  run.limit = std::chrono::seconds(30);
  const ProgramResult result = test::RunProgram(run);
  ASSERT_TRUE(holder.Broken()) << "no swap";
  EXPECT_EQ(result.out, "t/a/" + below_b + "/m.wpm: Deep\n");
  EXPECT_EQ(result.err, "kirvo: 't/a': No such file or directory\n");
  EXPECT_EQ(result.status, 2);
}

// Out of memory at any depth: the fatal report and status 2, never a signal.
TEST(ArchiveWalkDepth, RunningOutOfMemoryIsReportedAtAnyDepth) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized program maps its shadow memory beyond any such limit";
#endif
  test::ScratchDirectory dir;
  const std::string expected = MakeChain(dir.Path() / "t", 2000, true);
  int reported = 0;
  for (int kib = 4000; kib <= 12000; kib += 500) {
    const ProgramResult result =
        RunThroughShell(dir.Path(), "ulimit -v " + std::to_string(kib), "", {"-r", "t"});
    const std::string report = "kirvo: Cannot allocate memory\n";
    // Too little for the program to be loaded at all (the loader says so one way or another).
    if (result.status == 127 &&
        (result.out.find("while loading shared libraries") != std::string::npos ||
         result.out.find("cannot allocate TLS data structures") != std::string::npos)) {
      continue;
    }
    if (result.status == 0) {
      EXPECT_TRUE(result.out == expected) << kib << " KiB";
      continue;
    }
    EXPECT_EQ(result.status, 2) << kib << " KiB: " << result.out.substr(0, 200);
    // Short of memory before the listing began, the program's own fatal report.
    if (result.out.find("kirvo: Out of memory in module KIRVO") != std::string::npos) continue;
    EXPECT_TRUE(result.out.ends_with(report)) << kib << " KiB";
    // What came before the report is the listing's beginning.
    EXPECT_TRUE(expected.starts_with(result.out.substr(0, result.out.size() - report.size())))
        << kib << " KiB";
    ++reported;
  }
  EXPECT_GT(reported, 0) << "no limit was low enough";
}

// A failure met while a worker reads a directory comes after the lines listed before it, in
// every directory of the tree.
TEST(ArchiveWalkOrder, AFailureOnAWorkerComesAfterTheLinesBeforeIt) {
  test::ScratchDirectory dir;
  std::string expected;
  for (const std::string d : {"d", "d/s00", "d/s01", "d/s02", "d/s03", "d/s04", "d/s05", "d/s06",
                              "d/s07", "d/s08", "d/s09", "d/s10", "d/s11", "d/s12", "d/s13"}) {
    dir.AddFile(d + "/a.wpm", MacroFile(d + " a"));
    dir.AddFile(d + "/b.wpm", MacroFile(d + " b"));
    expected += d + "/a.wpm: " + d + " a\nkirvo: '" + d + "/b.wpm': Input/output error\n";
  }
  for (int round = 0; round < 5; ++round) {
    const ProgramResult result =
        RunThroughShell(dir.Path(), "true", "", {"-r", "d"}, {"KIRVO_FAIL_READ=b.wpm:5"});
    EXPECT_EQ(result.out, expected) << "round " << round;
    EXPECT_EQ(result.status, 2);
  }
}

// Every shape of tree, read on workers, gives what it gives on one CPU, byte for byte,
// standard error among standard output.
TEST(ArchiveWalkOrder, EveryShapeOnWorkersIsTheListingOnOneCpu) {
  if (::access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no taskset";
  test::ScratchDirectory dir;
  // Nested: directories of directories, a few files each, an unreadable one among them.
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      const std::string d = "nested/A" + std::to_string(a) + "/B" + std::to_string(b);
      dir.AddFile(d + "/m.wpm", MacroFile(d));
      dir.AddFile(d + "/C/n.edm", MacroFile(d + " C"));
      if (b == 3) dir.AddFile(d + "/locked/z.wpm", MacroFile("locked"));
    }
  }
  // Chains of 12 levels with files at each level.
  for (int c = 0; c < 8; ++c) {
    std::string d = "chains/c" + std::to_string(c);
    for (int level = 0; level < 12; ++level, d += "/l" + std::to_string(level)) {
      for (int f = 0; f < 3; ++f) dir.AddFile(d + "/f" + std::to_string(f) + ".wpm", MacroFile(d));
    }
  }
  // Many directories of one macro; one directory of many subdirectories and files.
  for (int i = 0; i < 300; ++i) {
    dir.AddFile("tiny/d" + std::to_string(i) + "/m.wpm", MacroFile("tiny " + std::to_string(i)));
  }
  for (int i = 0; i < 3000; ++i) {
    dir.AddFile("wide/f" + std::to_string(i) + ".wpm", MacroFile("wide " + std::to_string(i)));
  }
  MakeChain(dir.Path() / "deep", 300, true);
  // Heads of every kind the records and -v tell apart, read ahead: macros of other products and
  // versions, documents, short and empty files.
  for (int i = 0; i < 400; ++i) {
    std::string head = MacroFile("kinds " + std::to_string(i));
    if (i % 5 == 1) head.replace(8, 4, std::string{'\x04', '\x01', '\x02', '\x03'});
    if (i % 5 == 2) head[9] = '\x0a';
    if (i % 5 == 3) head.resize(static_cast<std::size_t>(i % 12));
    dir.AddFile("kinds/k" + std::to_string(i) + ".wpm", head);
  }
  for (const std::string tree : {"nested", "chains", "tiny", "wide", "deep", "kinds"}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-r", tree}, {"--json", "-v", "-r", tree}}) {
      const std::vector<std::string> fail = {"KIRVO_FAIL_OPEN=locked:13",
                                             "KIRVO_FAIL_READ=f1.wpm:5"};
      const ProgramResult one =
          RunThroughShell(dir.Path(), "true", "taskset -c 0", arguments, fail);
      const ProgramResult all = RunThroughShell(dir.Path(), "true", "", arguments, fail);
      EXPECT_TRUE(all.out == one.out) << tree << ": " << all.out.size() << " bytes on workers, "
                                      << one.out.size() << " on one CPU";
      EXPECT_EQ(all.status, one.status) << tree;
    }
  }
}

// Paths longer than PATH_MAX on the command line, with and without a trailing slash.
TEST(ArchiveWalkPaths, PathsLongerThanTheHostLimitAreListed) {
  test::ScratchDirectory dir;
  std::string deep;
  for (int i = 0; i < 45; ++i)
    deep += (i ? "/" : "") + std::string(99, static_cast<char>('a' + i % 26));
  ASSERT_GT(deep.size(), 4096u);
  // Made a stretch at a time.
  {
    int at = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t from = 0;
    for (;;) {
      const std::size_t slash = deep.find('/', from);
      const std::string name = deep.substr(from, slash == std::string::npos ? slash : slash - from);
      ASSERT_EQ(::mkdirat(at, name.c_str(), 0755), 0);
      const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(at);
      at = next;
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    for (const auto& [name, description] : {std::pair<std::string, std::string>{"m.wpm", "End"}}) {
      const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      const std::string head = MacroFile(description);
      ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
      ::close(fd);
    }
    // Enough macros below it that their heads are read ahead, by readers that open the
    // directory again by its path.
    ASSERT_EQ(::mkdirat(at, "sub", 0755), 0);
    const int sub = ::openat(at, "sub", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 10; i < 22; ++i) {
      const std::string name = "x" + std::to_string(i) + ".wpm";
      const int fd = ::openat(sub, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      const std::string head = MacroFile("Below " + std::to_string(i));
      ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
      ::close(fd);
    }
    ::close(sub);
    ::close(at);
  }
  std::string below;
  for (int i = 10; i < 22; ++i) {
    below += "/sub/x" + std::to_string(i) + ".wpm: Below " + std::to_string(i) + "\n";
  }
  const auto tree_of = [&](const std::string& named) {
    std::string lines = named + "/m.wpm: End\n";
    std::istringstream each(below);
    for (std::string line; std::getline(each, line);) lines += named + line + "\n";
    return lines;
  };
  const std::string tree = tree_of(deep);
  const std::vector<Case> cases = {
      {{"-r", deep}, tree, "", 0},
      {{"-r", deep + "/"}, tree, "", 0},
      {{"-r", deep + "//"}, tree_of(deep + "/"), "", 0},
      {{"--format=text", deep + "/"}, deep + "/m.wpm: End\n", "", 0},
      {{"--format=text", deep + "/m.wpm"}, deep + "/m.wpm: End\n", "", 0},
      {{"--format=text", deep + "/m.wpm/"},
       "",
       "kirvo: '" + deep + "/m.wpm/': Not a directory\n",
       2},
  };
  // The DOS name of a named file comes from its directory, read a stretch at a time too.
  {
    test::ProgramRun run;
    run.arguments = {"--json", deep + "/m.wpm"};
    run.directory = dir.Path();
    const ProgramResult result = test::RunProgram(run);
    EXPECT_TRUE(
        result.out.starts_with("{\"path\": \"" + deep + "/m.wpm\", \"dos_name\": \"M.WPM\", "))
        << result.out.substr(4500);
    EXPECT_EQ(result.err, "");
  }
  for (const Case& c : cases) {
    test::ProgramRun run;
    run.arguments = c.arguments;
    run.directory = dir.Path();
    const ProgramResult result = test::RunProgram(run);
    EXPECT_TRUE(result.out == c.out) << c.arguments[0] << " " << c.arguments[1].substr(4000);
    EXPECT_EQ(result.err, c.err) << c.arguments[0] << " " << c.arguments[1].substr(4000);
    EXPECT_EQ(result.status, c.status) << c.arguments[0] << " " << c.arguments[1].substr(4000);
  }
}

// A directory that has the device and inode of one listed before, but is neither above itself
// nor named again, is listed (as one whose inode number the file system handed out again); one
// that is its own ancestor is not. Bind mounts, in a mount namespace of the test's own.
TEST(ArchiveWalkLoops, OnlyAnAncestorOrADirectoryNamedAgainIsLeftOut) {
  if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
  test::ScratchDirectory dir;
  dir.AddFile("t/a/m.wpm", MacroFile("in a"));
  dir.AddFile("t/b/again/keep.txt", "");
  dir.AddFile("t/c/loop/keep.txt", "");
  dir.AddFile("t/z.wpm", MacroFile("top"));
  test::ProgramRun run;
  run.program = "/usr/bin/unshare";
  run.arguments = {"-rm", "/bin/sh", "-c",
                   "mount --bind t/a t/b/again && mount --bind t t/c/loop && exec \"$0\" -r t 2>&1",
                   KIRVO_BINARY};
  run.directory = dir.Path();
  const ProgramResult result = test::RunProgram(run);
  if (result.out.find("mount") != std::string::npos || result.status == 1) {
    GTEST_SKIP() << "no bind mounts here: " << result.out;
  }
  EXPECT_EQ(result.out, "t/z.wpm: top\nt/a/m.wpm: in a\nt/b/again/m.wpm: in a\n");
  EXPECT_EQ(result.status, 0);
}

// The DOS names of files named on the command line, however their names are ordered, are
// the ones the listing of their directory gives.
// A directory whose device and inode cannot be had could not be told from one above it, and a
// loop through it would not end: it is a failure, as one that cannot be opened is, and the
// listing goes on.
TEST(ArchiveWalkLoops, ADirectoryWhoseIdentityCannotBeHadIsAFailure) {
  test::ScratchDirectory dir;
  dir.AddFile("tree/a.wpm", MacroFile("A"));
  dir.AddFile("tree/sub/x.wpm", MacroFile("X"));
  dir.AddFile("tree/sub/deeper/y.wpm", MacroFile("Y"));
  dir.AddFile("tree/z/w.wpm", MacroFile("W"));
  const std::string failed = "kirvo: 'tree/sub': Input/output error\n";
  const Case cases[] = {
      {{"-r", "tree"}, "tree/a.wpm: A\ntree/z/w.wpm: W\n", failed, 2},
      {{"-R", "tree"}, "tree/a.wpm: A\ntree/z/w.wpm: W\n", failed, 2},
      {{"-r", "tree/sub"}, "", failed, 2},
  };
  for (const Case& c : cases) {
    test::ProgramRun run;
    run.arguments = c.arguments;
    run.directory = dir.Path();
    run.environment = test::FaultShimEnvironment(KIRVO_FAULT_SHIM, {"KIRVO_FAIL_STAT=sub:5"});
    const ProgramResult result = test::RunProgram(run);
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << Shown(c.arguments);
    EXPECT_EQ(Visible(result.err), Visible(c.err)) << Shown(c.arguments);
    EXPECT_EQ(result.status, c.status) << Shown(c.arguments);
  }
}

TEST(ArchiveWalkNames, NamedFilesHaveTheirDirectorysDosNamesInAnyOrder) {
  test::ScratchDirectory dir;
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "Macro number " + std::to_string(i) + (i % 3 ? ".wpm" : ".edm");
    dir.AddFile("d/" + name, MacroFile(std::to_string(i)));
    dir.AddFile("d/other " + std::to_string(i) + ".txt", "");
    names.push_back("d/" + name);
  }
  // The whole directory's records, by path.
  const auto dos_names = [](const std::string& json) {
    std::map<std::string, std::string> found;
    std::istringstream lines(json);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t path = line.find("\"path\": \"") + 9;
      const std::size_t dos = line.find("\"dos_name\": ");
      found[line.substr(path, line.find('"', path) - path)] =
          line.substr(dos, line.find(',', dos) - dos);
    }
    return found;
  };
  test::ProgramRun whole;
  whole.arguments = {"--json", "d"};
  whole.directory = dir.Path();
  const std::map<std::string, std::string> expected = dos_names(test::RunProgram(whole).out);
  ASSERT_EQ(expected.size(), names.size());
  // Mixed: every seventh name in turn, so that extensions alternate.
  std::vector<std::string> mixed;
  for (std::size_t start = 0; start < 7; ++start) {
    for (std::size_t i = start; i < names.size(); i += 7) mixed.push_back(names[i]);
  }
  test::ProgramRun named;
  named.arguments = {"--json"};
  named.arguments.insert(named.arguments.end(), mixed.begin(), mixed.end());
  named.directory = dir.Path();
  const ProgramResult result = test::RunProgram(named);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dos_names(result.out), expected);
}

}  // namespace
}  // namespace kirvo
