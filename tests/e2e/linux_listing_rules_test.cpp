// The Linux listing's rules as a grep user meets them: names that could drive a terminal, the
// spellings of its options, a path named twice, one DOS name per file. Both streams byte for
// byte, and the status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;

using test::MacroFile;
using test::ScratchDirectory;
using test::Visible;

struct Row {
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  int status;
};

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown = "kirvo";
  for (const std::string& a : arguments) shown += " '" + Visible(a) + "'";
  return shown;
}

void ExpectRows(const fs::path& directory, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const test::ProgramResult result = test::RunKirvo(directory, row.arguments);
    EXPECT_EQ(Visible(result.out), Visible(row.out)) << Shown(row.arguments);
    EXPECT_EQ(Visible(result.err), Visible(row.err)) << Shown(row.arguments);
    EXPECT_EQ(result.status, row.status) << Shown(row.arguments);
  }
}

class LinuxListingRules : public test::SharedScratchTest<LinuxListingRules> {
 public:
  static void Fill(ScratchDirectory& dir) {
    dir.AddFile(
        "c1/a\xc2\x9b"
        "2Jb.wpm",
        MacroFile("CSI"));
    dir.AddFile("c1/\xc2\xa0nbsp.wpm", MacroFile("No control"));
    // Written at 2026-12-24T09:30:00Z, as their records say.
    const timespec times[2] = {{1798104600, 0}, {1798104600, 0}};
    for (const char* name : {"dn/.wpm", "dn/..wpm", "dn/.EDM", "dn/Memo.wpm", "dn/MEMO.WPM"}) {
      EXPECT_EQ(::utimensat(AT_FDCWD, dir.AddFile(name, MacroFile("M")).c_str(), times, 0), 0);
    }
    dir.AddDirectory("dn/wpm");
    dir.AddFile("links/top.wpm", MacroFile("Top"));
    dir.AddFile("links/sub/s.wpm", MacroFile("Sub"));
    dir.AddFile("outside/o.wpm", MacroFile("Outside"));
    fs::create_directory_symlink(".", dir.Path() / "links/loop");
    fs::create_directory_symlink("../outside", dir.Path() / "links/out");
    fs::create_directory_symlink("sub", dir.Path() / "links/sublink");
    fs::create_directory_symlink("nowhere", dir.Path() / "links/dangling");
  }
};

TEST_F(LinuxListingRules, ANameWithAC1ControlIsQuoted) {
  ExpectRows(Shared().Path(), {
                                  {{"--format=text", "c1"},
                                   "$'c1/a\\302\\2332Jb.wpm': CSI\n"
                                   "c1/\xc2\xa0nbsp.wpm: No control\n",
                                   "",
                                   0},
                                  {{"-r", "no\xc2\x85such"},
                                   "",
                                   "kirvo: $'no\\302\\205such': No such file or directory\n",
                                   2},
                              });
}

// The record of a macro whose description is "M".
std::string Record(std::string_view path, std::string_view dos_name) {
  return "{\"path\": \"" + std::string(path) + "\", \"dos_name\": \"" + std::string(dos_name) +
         "\", \"description\": \"M\", \"description_bytes\": \"TQ==\", \"size\": 128, "
         "\"modified\": \"2026-12-24T09:30:00Z\", \"product\": 0, \"file_type\": 1, "
         "\"major_version\": 0, \"minor_version\": 0}\n";
}

TEST_F(LinuxListingRules, EachFileHasOneDosNameHoweverItIsReached) {
  // Hidden names get the names the DOS view gives them, though the DOS listing never shows
  // them; a name with nothing but dots before its last dot has no extension.
  const std::string listed = Record("dn/.EDM", "EDM~1") + Record("dn/.wpm", "WPM~2") +
                             Record("dn/..wpm", "WPM~1") + Record("dn/MEMO.WPM", "MEMO.WPM") +
                             Record("dn/Memo.wpm", "MEMO~1.WPM");
  ExpectRows(Shared().Path(),
             {
                 {{"--json", "dn"}, listed, "", 0},
                 {{"--json", "dn/.EDM", "dn/.wpm", "dn/..wpm", "dn/MEMO.WPM", "dn/Memo.wpm"},
                  listed,
                  "",
                  0},
                 {{"--json", "-r", "./dn"},
                  Record("./dn/.EDM", "EDM~1") + Record("./dn/.wpm", "WPM~2") +
                      Record("./dn/..wpm", "WPM~1") + Record("./dn/MEMO.WPM", "MEMO.WPM") +
                      Record("./dn/Memo.wpm", "MEMO~1.WPM"),
                  "",
                  0},
                 // The names the DOS listing shows.
                 {{"dn/*.*", "/s"}, "MEMO     WPM    M\r\nMEMO~1   WPM    M\r\n\r\n", "", 0},
             });
}

// One rule for files and directories: a path is listed each time it is named, as grep lists
// it; within one path's tree a directory is listed once however often it is reached.
TEST_F(LinuxListingRules, APathNamedTwiceIsListedTwice) {
  const std::string sub = "links/sub/s.wpm: Sub\n";
  ExpectRows(
      Shared().Path(),
      {
          {{"-r", "links/sub", "./links/sub", "links/sub/", "links/sub/s.wpm", "links/sub/s.wpm"},
           sub + "./links/sub/s.wpm: Sub\n" + sub + sub + sub,
           "",
           0},
          {{"-R", "links/sub", "links/sublink"}, sub + "links/sublink/s.wpm: Sub\n", "", 0},
      });
}

TEST_F(LinuxListingRules, ShortOptionsAsGrepReadsThem) {
  const std::string named = "links/top.wpm: Top\nlinks/sub/s.wpm: Sub\n";
  // Every link to a directory followed: the one that leaves the tree too; the loop back to
  // `links` and the second way into `sub` end at directories listed before.
  const std::string every = "links/top.wpm: Top\nlinks/out/o.wpm: Outside\nlinks/sub/s.wpm: Sub\n";
  const std::string try_help = "Try 'kirvo --help' for more information.\n";
  ExpectRows(
      Shared().Path(),
      {
          {{"-r", "links"}, named, "", 0},
          {{"-rr", "links"}, named, "", 0},
          {{"-r", "links", "-r"}, named, "", 0},
          {{"-R", "links"}, every, "", 0},
          {{"-rR", "links"}, every, "", 0},
          {{"links", "-r", "--dereference-recursive"}, every, "", 0},
          // A link named on the command line is followed either way.
          {{"-r", "links/out"}, "links/out/o.wpm: Outside\n", "", 0},
          // An unknown option among the listing's: the line every usage error ends with.
          {{"-r", "-q", "links"}, "", "kirvo: unknown option '-q'\n" + try_help, 2},
          {{"-rq", "links"}, "", "kirvo: unknown option '-q'\n" + try_help, 2},
          {{"--recursive=yes"}, "", "kirvo: option '--recursive' takes no value\n" + try_help, 2},
      });
}

}  // namespace
}  // namespace kirvo
