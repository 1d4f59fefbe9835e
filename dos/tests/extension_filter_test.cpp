// A search's snapshot keeps only the extensions its pattern can match, and a counting search
// whose name part matches every name counts before it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/drive.hpp"
#include "dos/find.hpp"
#include "dos/session.hpp"
#include "dos/snapshot.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::DosPathOf;
using test::ScratchDirectory;

// Host names whose aliases crowd each other within one extension and whose extensions differ
// only in one byte, so that a wrong cut of the directory shows in the names.
const std::vector<std::string> kHostNames = {
    "memo.wpm",        "MEMO.WPM",       "Memo.Wpm",   "My Letter Macro.wpm",
    "My Letter 2.wpm", "notes.wpx",      "budget.wp",  "plain",
    "README",          "Long Name Here", "letter.doc", "report.wpm.bak",
    "café.wpm",        ".hidden.wpm",    "x.ApM",      "archive.tar.gz"};

// Dereferences the parse result unchecked, so the name part must be a valid DOS pattern.
DosFields Pattern(std::string_view name_part) {
  return *ParseDosPattern(name_part);
}

// The DOS name of every named entry, by host name.
std::map<std::string, std::string> NamesOf(const DosSnapshot& snapshot) {
  std::map<std::string, std::string> names;
  // Walks the named entries only, so each has DOS fields to read, and the call itself names
  // nothing. That lets a test see which names a search has given.
  for (const std::uint32_t index : snapshot.NamedEntries()) {
    names[std::string(snapshot.HostNameAt(index))] =
        std::string(DosName(*snapshot.DosFieldsAt(index)).View());
  }
  return names;
}

TEST(DosExtensionFilter, KeepsWhatThePatternsExtensionFieldMatches) {
  struct Case {
    std::string_view pattern;
    std::string_view host_name;
    bool kept;
  } cases[] = {
      {"*.WPM", "memo.wpm", true},
      {"*.WPM", "memo.wpx", false},
      {"*.WPM", "memo", false},
      {"*.?P?", "memo.wpm", true},
      {"*.?P?", "x.apm", true},
      {"*.?P?", "x.doc", false},
      {"*.*", "anything.at.all", true},
      {"*.*", "plain", true},
      {"*", "plain", true},
      {"*", "memo.wpm", false},
      {"M*.WP", "budget.wp", true},
      {"M*.WP", "memo.wpm", false},
      {"*.W??", "memo.w", true},
      {"*.WPM", "My Letter.wpm", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        DosExtensionFilter::MatchedBy(Pattern(c.pattern)).Keeps(DosExtensionKeyOf(c.host_name)),
        c.kept)
        << c.pattern << " " << c.host_name;
  }
  const DosExtensionFilter all;
  const DosExtensionFilter wpm = DosExtensionFilter::MatchedBy(Pattern("*.WPM"));
  const DosExtensionFilter wp_any = DosExtensionFilter::MatchedBy(Pattern("*.WP?"));
  // One filter covers another when it keeps every extension the other keeps. `*.WP?` covers
  // `*.WPM` but not the reverse, and `M*.WPM` counts the same as `*.WPM`.
  EXPECT_TRUE(all.Covers(wpm));
  EXPECT_FALSE(wpm.Covers(all));
  EXPECT_TRUE(wp_any.Covers(wpm));
  EXPECT_FALSE(wpm.Covers(wp_any));
  EXPECT_FALSE(wpm.Covers(DosExtensionFilter::MatchedBy(Pattern("*.DOC"))));
  EXPECT_TRUE(wpm.Covers(DosExtensionFilter::MatchedBy(Pattern("M*.WPM"))));
}

// An alias number depends on the other names in the directory, so a snapshot that drops some
// entries could number the rest differently. The complete reading serves as the reference for both
// names and sizes.
TEST(SnapshotOf, KeepsOnlyTheMatchedExtensionsWithTheNamesOfTheWholeDirectory) {
  ScratchDirectory scratch;
  for (const std::string& name : kHostNames) scratch.AddFile(name);
  scratch.AddDirectory("sub.wpm");

  Drive whole_drive;
  DosSnapshot& whole = *whole_drive.SnapshotOf(scratch.Path().string()).Value();
  whole.NameEntriesMatching(Pattern("*.*"));
  const std::map<std::string, std::string> all_names = NamesOf(whole);

  for (const std::string_view pattern : {"*.WPM", "*.?P?", "*.WP", "*", "*.*", "M*.W*"}) {
    Drive drive;
    const DosFields fields = Pattern(pattern);
    const DosExtensionFilter keep = DosExtensionFilter::MatchedBy(fields);
    DosSnapshot& kept = *drive.SnapshotOf(scratch.Path().string(), keep).Value();
    std::size_t expected_size = 0;
    // The expected size comes from the complete snapshot's extension keys, so it includes the
    // directory `sub.wpm`, which is filtered like a file.
    for (std::size_t i = 0; i < whole.Size(); ++i) {
      if (keep.Keeps(whole.ExtensionKeyAt(i))) ++expected_size;
    }
    EXPECT_EQ(kept.Size(), expected_size) << pattern;
    kept.NameEntriesMatching(fields);
    for (const auto& [host_name, dos_name] : NamesOf(kept)) {
      // `at` throws for a host name the complete snapshot lacks, so an invented entry fails as
      // well as a wrong alias.
      EXPECT_EQ(dos_name, all_names.at(host_name)) << pattern << " " << host_name;
    }
    for (std::size_t i = 0; i < kept.Size(); ++i) {
      EXPECT_TRUE(keep.Keeps(kept.ExtensionKeyAt(i))) << pattern << " " << kept.HostNameAt(i);
    }
  }
}

TEST(SnapshotOf, ReadsTheWholeDirectoryAgainOnlyWhenAskedForMoreThanItKept) {
  ScratchDirectory scratch;
  for (const std::string& name : kHostNames) scratch.AddFile(name);
  const std::string path = scratch.Path().string();
  Drive drive;
  DosSnapshot* wpm =
      drive.SnapshotOf(path, DosExtensionFilter::MatchedBy(Pattern("*.WPM"))).Value();
  // The name part differs but the extension is the same, so the narrow snapshot already holds
  // enough and is handed out again.
  EXPECT_EQ(drive.SnapshotOf(path, DosExtensionFilter::MatchedBy(Pattern("M*.WPM"))).Value(), wpm);
  EXPECT_EQ(drive.Readings(), 1u);

  // Still valid for the entries that refer to it.
  const std::string first_name(wpm->HostNameAt(0));
  DosSnapshot* whole = drive.SnapshotOf(path).Value();
  // Asking for everything goes beyond the narrow snapshot, so a second one is made beside it. The
  // first is not replaced or changed, because earlier callers may still hold pointers to it.
  EXPECT_NE(whole, wpm);
  EXPECT_EQ(drive.Readings(), 2u);
  EXPECT_EQ(whole->Size(), kHostNames.size());
  EXPECT_EQ(wpm->HostNameAt(0), first_name);
  // The complete snapshot covers any filter, so `*.DOC` needs no third reading.
  EXPECT_EQ(drive.SnapshotOf(path, DosExtensionFilter::MatchedBy(Pattern("*.DOC"))).Value(), whole);
  EXPECT_EQ(drive.Readings(), 2u);
}

// Every match of a search to its end; the number of finds that succeeded.
int CountFinds(FindServices& find, const SpelledPath& spec, std::uint16_t mask, FindUse use) {
  int count = 0;
  // FindFirst starts the search and FindNext continues it from the state kept in `find`. Any
  // nonzero error ends the loop, the normal end of the matches included.
  for (std::uint16_t error = find.FindFirst(spec, mask, use); error == 0; error = find.FindNext()) {
    ++count;
  }
  return count;
}

TEST(FindFirst, ACountingSearchCountsAsTheListingDoesAndNamesOnlyWhatItMust) {
  ScratchDirectory scratch;
  for (const std::string& name : kHostNames) scratch.AddFile(name);
  scratch.AddDirectory("sub.wpm");
  scratch.AddDirectory("subdir");
  const std::string base = DosPathOf(scratch.Path()) + "\\";
  const std::string typed_base = test::DosSpellingOf(scratch.Path()) + "\\";
  // A name part of `*` or eight `?` matches every name, so the extension alone settles the match
  // and no alias is needed. `M*`, `MEMO~1` and `?EMO` depend on the DOS name, so entries must be
  // named first.
  struct Case {
    std::string_view name_part;
    std::uint16_t mask;
    bool names_before_counting;
  } cases[] = {
      {"*.*", 0, false},          {"*.WPM", 0, false}, {"*.?P?", 0, false}, {"*", 0, false},
      {"*.*", 2, false},          {"*.*", 16, false},  {"M*.WPM", 0, true}, {"MEMO~1.WPM", 0, true},
      {"????????.???", 0, false}, {"*.WP", 0, false},  {"?EMO.*", 2, true},
  };
  for (const Case& c : cases) {
    const std::string spec = base + std::string(c.name_part);
    const std::string typed = typed_base + std::string(c.name_part);
    // A new session for each row, so neither names nor readings carry over from the row before.
    DosSession counting;
    FindRecord record;
    // The transfer address must be set before the first find. Both sessions can share one record,
    // since only the number of finds is compared.
    counting.Find().SetTransferAddress(&record);
    const int counted =
        CountFinds(counting.Find(), SpelledPath(spec, typed), c.mask, FindUse::Counting);
    const DosExtensionFilter keep = DosExtensionFilter::MatchedBy(Pattern(c.name_part));
    // Asks with the search's own extension filter, so it gets the snapshot that the search used.
    // The single reading checked below confirms that no second one was made.
    const DosSnapshot& snapshot =
        *counting.GetDrive().SnapshotOf(scratch.Path().string(), keep).Value();
    EXPECT_EQ(snapshot.NamedEntries().empty(), !c.names_before_counting) << c.name_part;
    EXPECT_EQ(counting.GetDrive().Readings(), 1u) << c.name_part;

    DosSession listing;
    listing.Find().SetTransferAddress(&record);
    // The listing search serves as the reference: skipping the names must not change the count.
    // Mask 2 lets hidden files in and 16 directories, so these rows also show that the shortcut
    // respects attributes.
    EXPECT_EQ(counted,
              CountFinds(listing.Find(), SpelledPath(spec, typed), c.mask, FindUse::Listing))
        << c.name_part << " mask " << c.mask;
  }
}

}  // namespace
}  // namespace kirvo
