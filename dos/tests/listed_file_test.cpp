/*
 * Checks that a file listed by a find is opened as exactly the host file the listing meant, even
 * when several host names compete for one DOS name. The tests fill a scratch directory, let a find
 * turn a DOS spec into a DosEntryRef, then open and read through that reference alone. Nearly
 * every file contains its own host name, so the text read back shows which file was opened. Some
 * tests change the directory between the find and the open, so the order of those two steps is
 * what they are about.
 */
#include "dos/listed_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "dos/drive.hpp"
#include "dos/find.hpp"
#include "dos/session.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::DosPathOf;
using test::ScratchDirectory;

// The entry a find of `spec` names in `dos`, as the listing pass keeps it.
std::optional<DosEntryRef> EntryFound(DosSession& dos, const std::string& spec,
                                      std::uint16_t mask = 0) {
  // The find writes into this local record, so the session's own transfer address has to be put
  // back before returning. Otherwise the session would keep a pointer to a dead stack object.
  FindRecord record;
  FindRecord* saved = dos.Find().GetTransferAddress();
  dos.Find().SetTransferAddress(&record);
  std::optional<DosEntryRef> entry;
  // Only a return of 0 means an entry was found. After anything else the result stays empty, and
  // callers must check it before dereferencing.
  if (dos.Find().FindFirst(spec, mask) == 0) entry = dos.Find().EntryOf(record);
  dos.Find().SetTransferAddress(saved);
  return entry;
}

struct Outcome {
  DosError error = DosError::None;
  std::string text;  // the head as read; each test file holds its own host name
};

Outcome OpenAndRead(DosSession& dos, const DosEntryRef& entry) {
  DosResult<DosFile> file = dos.GetDrive().OpenListedFile(entry);
  if (!file.Ok()) return {file.Error(), ""};
  // Reads at most 128 bytes. The string is built from the returned length, so the zero fill behind
  // a short file never gets into the text, and an empty file gives "".
  std::array<unsigned char, 128> head{};
  const DosResult<std::size_t> read = file.Value().ReadHead(head);
  if (!read.Ok()) return {read.Error(), ""};
  return {DosError::None, std::string(reinterpret_cast<const char*>(head.data()), read.Value())};
}

class OpenListedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three spellings of memo.wpm need a host file system that tells case apart. They compete for
    // MEMO.WPM, so two of them can be listed only under an alias.
    for (const char* name : {"memo.wpm", "MEMO.WPM", "Memo.wpm", "signoff", "a.b",
                             "My Letter Macro.wpm", "sub dir/inner.wpm", "empty.wpm"}) {
      // The string_view makes this compare characters; a plain == on two const char* would compare
      // addresses.
      scratch.AddFile(name, std::string_view(name) == "empty.wpm" ? "" : name);
    }
    scratch.AddDirectory("dir.wpm");
    base = DosPathOf(scratch.Path()) + "\\";
  }

  // The outcome of opening and reading the file a find of `spec` lists.
  Outcome Listed(const std::string& spec, std::uint16_t mask = 0) {
    const std::optional<DosEntryRef> entry = EntryFound(dos, spec, mask);
    // The text tells a failed search from a failed open, which can also end in FileNotFound.
    if (!entry) return {DosError::FileNotFound, "(not found by the search)"};
    return OpenAndRead(dos, *entry);
  }

  ScratchDirectory scratch;
  std::string base;
  DosSession dos;
};

TEST_F(OpenListedFileTest, OpensTheHostFileBehindTheEntry) {
  struct Case {
    std::string listed;
    std::string text;  // the host file it opens
  };
  // MEMO.WPM keeps its name as the all-uppercase twin. The others are numbered in byte order: 'M'
  // sorts before 'm', so Memo.wpm is MEMO~1.WPM and memo.wpm is MEMO~2.WPM.
  const Case cases[] = {
      {"MEMO.WPM", "MEMO.WPM"},
      {"MEMO~1.WPM", "Memo.wpm"},
      {"MEMO~2.WPM", "memo.wpm"},
      {"SIGNOFF", "signoff"},
      {"A.B", "a.b"},
      {"MYLETT~1.WPM", "My Letter Macro.wpm"},
      {"SUBDIR~1\\INNER.WPM", "sub dir/inner.wpm"},
      {"EMPTY.WPM", ""},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Listed(base + c.listed);
    EXPECT_EQ(outcome.error, DosError::None) << c.listed;
    EXPECT_EQ(outcome.text, c.text) << c.listed;
  }
}

TEST_F(OpenListedFileTest, Failures) {
  // The mask lets the search return a directory. A failed search would give FileNotFound, so
  // InvalidAccess shows that the entry was found and the open refused it.
  EXPECT_EQ(Listed(base + "DIR.WPM", kAttrDirectory).error, DosError::InvalidAccess);
  EXPECT_EQ(OpenAndRead(dos, DosEntryRef{}).error, DosError::FileNotFound);

  const std::optional<DosEntryRef> gone = EntryFound(dos, base + "A.B");
  ASSERT_TRUE(gone.has_value());
  // Removed only after the find, so the error comes from opening the entry and not from the
  // search.
  fs::remove(scratch.Path() / "a.b");
  EXPECT_EQ(OpenAndRead(dos, *gone).error, DosError::FileNotFound);
}

TEST_F(OpenListedFileTest, FileThatTurnedIntoAPipeIsNotRead) {
  const std::optional<DosEntryRef> entry = EntryFound(dos, base + "SIGNOFF");
  ASSERT_TRUE(entry.has_value());
  fs::remove(scratch.Path() / "signoff");
  // The pipe takes over the listed name. An ordinary blocking open for reading would wait for a
  // writer, and none ever comes, so a regression here may hang instead of failing.
  ASSERT_EQ(::mkfifo((scratch.Path() / "signoff").c_str(), 0600), 0);
  EXPECT_EQ(OpenAndRead(dos, *entry).error, DosError::InvalidAccess);
}

TEST_F(OpenListedFileTest, UnreadableFileIsAccessDenied) {
  scratch.OpenToOthers();
  fs::permissions(scratch.Path() / "signoff", fs::perms::none);
  // Root is not held back by permission bits, so the check needs an ordinary user. Reading A.B as
  // the same user shows that the directory is reachable and that only the file's own mode denies
  // access.
  test::AsUnprivilegedUser([&] {
    EXPECT_EQ(Listed(base + "SIGNOFF").error, DosError::AccessDenied);
    EXPECT_EQ(Listed(base + "A.B").text, "a.b") << "a readable file beside it";
  });
}

TEST_F(OpenListedFileTest, EntriesOfDirectoriesWithTheSameNamesStayApart) {
  ScratchDirectory other;
  other.AddFile("memo.wpm", "other memo");
  const std::optional<DosEntryRef> mine = EntryFound(dos, base + "MEMO.WPM");
  const std::optional<DosEntryRef> theirs = EntryFound(dos, DosPathOf(other.Path()) + "\\MEMO.WPM");
  ASSERT_TRUE(mine && theirs);
  // Counted after both finds, so the comparison below covers the two opens alone.
  const std::size_t readings = dos.GetDrive().Readings();
  EXPECT_EQ(OpenAndRead(dos, *theirs).text, "other memo");
  EXPECT_EQ(OpenAndRead(dos, *mine).text, "MEMO.WPM");
  EXPECT_EQ(dos.GetDrive().Readings(), readings) << "no directory read per file";
}

TEST_F(OpenListedFileTest, ListedEntryKeepsItsFileWhenANewNameWouldTakeItsAlias) {
  const std::optional<DosEntryRef> entry = EntryFound(dos, base + "MYLETT~1.WPM");
  ASSERT_TRUE(entry.has_value());
  // "Aaa" sorts before "Macro", and both names shorten to MYLETT, so a new reading would give this
  // file number 1 and push the listed one to number 2.
  scratch.AddFile("My Letter Aaa.wpm", "aaa");  // would be MYLETT~1.WPM in a new reading
  EXPECT_EQ(OpenAndRead(dos, *entry).text, "My Letter Macro.wpm");
  // Two such files in a fresh listing would make MYLETT~2.WPM exist. Its absence shows that the
  // session still answers from its earlier reading.
  EXPECT_FALSE(EntryFound(dos, base + "MYLETT~2.WPM").has_value());
}

TEST_F(OpenListedFileTest, HostNamesAndPathsOfListedEntries) {
  // Found from the current directory: the path below it, as a Linux user names it.
  {
    test::CurrentDirectoryGuard here(scratch.Path());
    // Created after the guard, so this session starts with the scratch directory as its current
    // one, and it is destroyed before the guard is.
    DosSession relative;
    const std::optional<DosEntryRef> entry = EntryFound(relative, "SUBDIR~1\\INNER.WPM");
    ASSERT_TRUE(entry);
    EXPECT_EQ(relative.GetDrive().HostNameOf(*entry), "inner.wpm");
    EXPECT_EQ(relative.GetDrive().HostPathOf(*entry), "sub dir/inner.wpm");
    const std::optional<DosEntryRef> here_entry = EntryFound(relative, "MYLETT~1.WPM");
    ASSERT_TRUE(here_entry);
    EXPECT_EQ(relative.GetDrive().HostPathOf(*here_entry), "My Letter Macro.wpm");
  }
  // Found from the root: the whole path.
  const std::optional<DosEntryRef> entry = EntryFound(dos, base + "MYLETT~1.WPM");
  ASSERT_TRUE(entry);
  EXPECT_EQ(dos.GetDrive().HostPathOf(*entry), (scratch.Path() / "My Letter Macro.wpm").string());
  // Not an entry of any directory.
  EXPECT_EQ(dos.GetDrive().HostNameOf(DosEntryRef{}), "");
  EXPECT_EQ(dos.GetDrive().HostPathOf(DosEntryRef{}), "");
}

}  // namespace
}  // namespace kirvo
