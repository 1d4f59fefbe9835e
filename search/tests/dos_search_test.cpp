/*
 * Checks counting, listing, decoding and fault reporting of the DOS search against real files.
 * SetUp fills a scratch directory, makes it current and installs a sentinel record and handler;
 * the tests then search by relative specs, and TearDown looks for the same two pointers. The
 * expected counts and name sets follow from the files made in SetUp, so a file added there changes
 * them.
 */
#include "search/dos_search.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>

#include "dos/find.hpp"
#include "dos/session.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::ScratchDirectory;

// The caller's own critical-error entry, which every call of the module must leave in place.
class SentinelHandler final : public CriticalErrorHandler {
 public:
  // The tests compare the handler's address and make no use of the 3.
  std::uint8_t OnCriticalError(std::uint8_t) override { return 3; }
};

// Runs the search module in a fixture directory as current directory, and checks that every
// call leaves the caller's transfer address and critical-error entry as they were.
class DosSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    // getcwd returns its buffer on success and null on failure, so the comparison is the success
    // check.
    ASSERT_EQ(::getcwd(saved_cwd_, sizeof saved_cwd_), saved_cwd_);
    dir_.AddFile("MEMO.WPM", "memo");
    // Lower case on disk, but expected as ENVELOPE.WPM in the listings. Its ten bytes are the size
    // checked later.
    dir_.AddFile("envelope.wpm", "0123456789");
    dir_.AddFile("LETTER.DOC", "");
    dir_.AddFile("LONGNAME.WPM", "");
    // The leading dot makes it hidden: mask 0 leaves it out and mask 2 brings it in.
    dir_.AddFile(".hidden.wpm", "");
    std::filesystem::path read_only = dir_.AddFile("READONLY.WPM", "");
    ::chmod(read_only.c_str(), 0444);
    // A directory that matches *.WPM, so that a count by that spec shows whether directories are
    // left out.
    dir_.AddDirectory("SUBDIR.WPM");
    dir_.AddDirectory("other");
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    dos_.Find().SetTransferAddress(&sentinel_record_);
    dos_.Find().SetCriticalErrorHandler(&sentinel_handler_);
  }
  void TearDown() override {
    EXPECT_EQ(dos_.Find().GetTransferAddress(), &sentinel_record_);
    EXPECT_EQ(dos_.Find().GetCriticalErrorHandler(), &sentinel_handler_);
    // The current directory belongs to the whole process, so later tests would inherit it.
    ASSERT_EQ(::chdir(saved_cwd_), 0);
  }

  // Walks a listing to its end and gathers the names without their padding.
  std::set<std::string> ListAll(const std::string& spec, std::int16_t attr) {
    std::set<std::string> names;
    std::int16_t err = 0;
    for (search_.FindFirst(spec, attr, err); err == 0; search_.FindNext(err)) {
      std::string name(12, ' ');
      int length = 0;
      search_.GetName(name, length);
      names.insert(name.substr(0, static_cast<std::size_t>(length)));
    }
    // Any other number means that the walk broke off before the end of the directory.
    EXPECT_EQ(err, 18);
    return names;
  }

  // Declared before search_, which keeps a reference to it.
  DosSession dos_;
  DosSearch search_{dos_};
  ScratchDirectory dir_;
  FindRecord sentinel_record_;
  SentinelHandler sentinel_handler_;
  char saved_cwd_[4096];
};

struct CountCase {
  std::string spec;
  std::int16_t attr;
  int count;
  std::int16_t err;
};

// The counts for *.* build on each other: five ordinary files with mask 0, six when mask 2 adds
// the hidden one, nine when mask 16 adds SUBDIR.WPM, other, "." and "..". An exact -16 leaves just
// those last four.
TEST_F(DosSearchTest, FileCountCountsByAttributeAndReportsErrors) {
  const CountCase cases[] = {
      {"*.WPM", 0, 4, 0},  // ordinary files, read-only included; hidden and directories not
      {"*.*", 0, 5, 0},        {"*.XYZ", 0, 0, 0},  // no more files is no error
      {"", 0, 0, 2},                                // empty spec: no search at all
      {".WPM", 0, 0, 2},                            // no valid name part
      {"NODIR\\*.*", 0, 0, 3},                      // missing directory
      {"D:*.*", 0, 0, 15},                          // another drive
      {"*.*", -16, 4, 0},                           // subdirectories only, with "." and ".."
      {"*.WPM", -16, 1, 0},                         // SUBDIR.WPM
      {"*.*", -33, 0, 0},                           // a masked attribute byte never exceeds 31
      {"*.*", -32, 0, 0},                           // archive bit is masked off
      {"*.*", 16, 9, 0},                            // mask 16 returns files and directories alike
      {"*.*", 2, 6, 0},                             // hidden ones join in
  };
  for (const CountCase& c : cases) {
    // No case expects -7, so a value that FileCount failed to write would show up.
    int count = -7;
    std::int16_t err = -7;
    search_.FileCount(c.spec, c.attr, count, err);
    EXPECT_EQ(count, c.count) << c.spec << " attr " << c.attr;
    EXPECT_EQ(err, c.err) << c.spec << " attr " << c.attr;
    // Checked after each case, so that a failure points at the call that caused it; TearDown sees
    // the final state alone.
    EXPECT_EQ(dos_.Find().GetTransferAddress(), &sentinel_record_);
    EXPECT_EQ(dos_.Find().GetCriticalErrorHandler(), &sentinel_handler_);
  }
}

// Each fault has a code, the number of finds that succeed before it, and the expected error. {2,
// 2, 21} lets two finds match and fails the third with 19 + 2. {0, 3, 19} shows that code 0 is
// still taken for a fault.
TEST_F(DosSearchTest, DeviceErrorIsNineteenPlusCodeWithCountZero) {
  struct Fault {
    std::uint8_t code;
    int finds_before;
    std::int16_t err;
  } faults[] = {{2, 0, 21}, {12, 0, 31}, {2, 2, 21}, {0, 3, 19}};
  for (const Fault& f : faults) {
    dos_.Find().InjectDeviceFault(f.code, f.finds_before);
    int count = -1;
    std::int16_t err = 0;
    search_.FileCount("*.WPM", 0, count, err);
    EXPECT_EQ(err, f.err);
    EXPECT_EQ(count, 0) << "a fault after some matches still counts nothing";
    EXPECT_EQ(dos_.Find().GetCriticalErrorHandler(), &sentinel_handler_);
  }
  dos_.Find().InjectDeviceFault(2);
  std::int16_t err = 0;
  search_.FindFirst("*.WPM", 0, err);
  EXPECT_EQ(err, 21);
  dos_.Find().InjectDeviceFault(12);
  // The FindFirst before it failed, so there is no listing to continue; the new fault decides the
  // error whatever the find answers.
  search_.FindNext(err);
  EXPECT_EQ(err, 31);
}

TEST_F(DosSearchTest, ListingPassReturnsEachMatchOnce) {
  EXPECT_EQ(ListAll("*.WPM", 0),
            (std::set<std::string>{"MEMO.WPM", "ENVELOPE.WPM", "LONGNAME.WPM", "READONLY.WPM"}));
  // The second letter must be E, which leaves out ENVELOPE.WPM and LONGNAME.WPM.
  EXPECT_EQ(ListAll("?E*.*", 0), (std::set<std::string>{"MEMO.WPM", "LETTER.DOC", "READONLY.WPM"}));
  std::int16_t err = 0;
  search_.FindFirst("", 0, err);
  EXPECT_EQ(err, 2);
  search_.FindFirst("NODIR\\*.*", 0, err);
  EXPECT_EQ(err, 3);
}

// A count between FindFirst and FindNext must not move the listing, which holds because each pass
// has its own record.
TEST_F(DosSearchTest, CountingPassDoesNotDisturbTheListingPass) {
  std::int16_t err = 0;
  search_.FindFirst("*.WPM", 0, err);
  ASSERT_EQ(err, 0);
  int count = 0;
  search_.FileCount("*.DOC", 0, count, err);
  EXPECT_EQ(count, 1);
  // Starts at 1 for the entry that FindFirst already found; three more make the four *.WPM files.
  int listed = 1;
  for (search_.FindNext(err); err == 0; search_.FindNext(err)) ++listed;
  EXPECT_EQ(listed, 4);
}

TEST_F(DosSearchTest, AccessorsDecodeTheCurrentEntry) {
  // An even second, because DOS times cannot hold an odd one.
  ASSERT_TRUE(test::SetLocalModificationTime("envelope.wpm", 1999, 12, 31, 23, 59, 58));

  std::int16_t err = 0;
  search_.FindFirst("ENVELOPE.WPM", 0, err);
  ASSERT_EQ(err, 0);
  std::int16_t attr = 0, month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t size = 0;
  search_.GetAttr(attr);
  search_.GetDate(month, day, year);
  search_.GetTime(hour, minute, second);
  search_.GetSize(size);
  EXPECT_EQ(attr, 32);
  EXPECT_EQ(year, 1999);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 31);
  EXPECT_EQ(hour, 23);
  EXPECT_EQ(minute, 59);
  EXPECT_EQ(second, 58);
  EXPECT_EQ(size, 10u);

  search_.FindFirst("READONLY.WPM", 0, err);
  search_.GetAttr(attr);
  // Read-only (1) plus the archive bit (32).
  EXPECT_EQ(attr, 33);
  // Without mask 16 the find would pass over the directory.
  search_.FindFirst("SUBDIR.WPM", 16, err);
  search_.GetAttr(attr);
  EXPECT_EQ(attr, 16);
}

TEST_F(DosSearchTest, GetNameNeedsTwelveCharactersAndKeepsTheRest) {
  std::int16_t err = 0;
  search_.FindFirst("LONGNAME.WPM", 0, err);
  ASSERT_EQ(err, 0);
  // One character short of a full name field.
  std::string short_text(11, 'x');
  int length = 0;
  search_.GetName(short_text, length);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(short_text, std::string(11, 'x'));

  search_.FindFirst("MEMO.WPM", 0, err);
  // Filled with blanks first, since GetName leaves what follows the name as it was.
  std::string text(12, ' ');
  search_.GetName(text, length);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(text, "MEMO.WPM    ");
  std::string filled(14, '#');
  // No find comes between the two calls: GetName reads the current entry without moving on.
  search_.GetName(filled, length);
  EXPECT_EQ(filled, "MEMO.WPM######");

  search_.FindFirst("ENVELOPE.WPM", 0, err);
  // The same text again, still holding MEMO.WPM: a name of twelve characters replaces all of it.
  search_.GetName(text, length);
  EXPECT_EQ(text, "ENVELOPE.WPM");
  EXPECT_EQ(length, 12);
}

}  // namespace
}  // namespace kirvo
