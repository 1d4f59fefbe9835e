/*
 * Checks the in-memory picture of one directory, which holds its entries in the order they were
 * added and gives them DOS names only when a pattern or a lookup asks. Such a request names the
 * entries of the extensions it concerns and leaves the rest without a name. Names once given stay,
 * so partial naming is right only if it agrees with naming the whole directory at once; the last
 * test checks that over random sequences of requests. Timestamp packing is covered here as well.
 */
#include "dos/snapshot.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dos/names.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

// A snapshot as a reading of these host entries would make it, without a disk.
DosSnapshot SnapshotOfNames(const std::vector<std::string>& names) {
  DosSnapshot snapshot({"/somewhere", 0, 0});
  for (const std::string& name : names) {
    // The position in the list becomes the entry's index, which the tests use to compare both.
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that has to return one.
    EXPECT_TRUE(snapshot.Add(name, DosEntryKind::File));
  }
  return snapshot;
}

DosFields Pattern(std::string_view text) {
  // value() throws on a pattern that does not parse, so a mistyped one fails the test at once.
  return ParseDosPattern(text).value();
}

// The entry's dotted DOS name, "" while it has none.
std::string NameAt(const DosSnapshot& snapshot, std::size_t index) {
  const DosFields* fields = snapshot.DosFieldsAt(index);
  return fields == nullptr ? "" : std::string(DosName(*fields).View());
}

TEST(PackDosTimestamp, PacksAndClamps) {
  struct Case {
    int year, month, day, hour, minute, second;
    std::uint16_t time, date;
  };
  // Seconds are stored halved and years count from 1980: 31 seconds become 15, and 2023 becomes
  // 43. Seven bits of year end at 127, which is 2107. An earlier moment becomes the start of 1980
  // and a later one the last that fits, 23:59:58 on 31 December 2107, so neither wraps round to a
  // wrong year.
  const Case cases[] = {
      {2023, 6, 15, 13, 45, 31, (13 << 11) | (45 << 5) | 15, (43 << 9) | (6 << 5) | 15},
      {1980, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
      {2107, 12, 31, 23, 59, 59, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {1979, 12, 31, 23, 59, 59, 0, (1 << 5) | 1},
      {1970, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
      {2108, 1, 1, 0, 0, 0, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
  };
  for (const Case& c : cases) {
    DosTimestamp stamp = PackDosTimestamp(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(stamp.time, c.time) << c.year;
    EXPECT_EQ(stamp.date, c.date) << c.year;
  }
}

TEST(DosSnapshot, KeepsEntriesInHostOrderWithTheirListedAttributes) {
  DosSnapshot snapshot({"/", 0, 0});
  ASSERT_TRUE(snapshot.Add("memo.wpm", DosEntryKind::File));
  ASSERT_TRUE(snapshot.Add(".profile", DosEntryKind::File));
  ASSERT_TRUE(snapshot.Add("Sub Dir", DosEntryKind::Directory));
  ASSERT_TRUE(snapshot.Add(".config", DosEntryKind::Directory));
  ASSERT_TRUE(snapshot.Add("a", DosEntryKind::File));
  EXPECT_TRUE(snapshot.IsRoot());
  ASSERT_EQ(snapshot.Size(), 5u);
  const std::string names[] = {"memo.wpm", ".profile", "Sub Dir", ".config", "a"};
  // 32 marks a file and 16 a directory; a leading dot adds 2 for hidden, so .profile has 34 and
  // .config 18.
  const std::uint8_t attributes[] = {32, 34, 16, 18, 32};
  for (std::size_t i = 0; i < snapshot.Size(); ++i) {
    EXPECT_EQ(snapshot.HostNameAt(i), names[i]);
    EXPECT_EQ(std::string(snapshot.ZeroTerminatedNameAt(i)), names[i]);
    EXPECT_EQ(snapshot.SearchAttributesAt(i), attributes[i]) << names[i];
  }
  EXPECT_EQ(snapshot.KindAt(0), DosEntryKind::File);
  EXPECT_EQ(snapshot.KindAt(2), DosEntryKind::Directory);
  EXPECT_FALSE(DosSnapshot({"/home", 0, 0}).IsRoot());
}

TEST(DosSnapshot, NamesOnlyTheExtensionsAPatternCanMatch) {
  DosSnapshot snapshot = SnapshotOfNames({"memo.wpm", "notes.wpmx", "a.b.wpm", "report.wpm.bak",
                                          "signoff", "x.wp", "Long Macro.wpm", ".hidden.wpm"});
  for (std::size_t i = 0; i < snapshot.Size(); ++i) EXPECT_EQ(NameAt(snapshot, i), "") << i;

  snapshot.NameEntriesMatching(Pattern("*.WPM"));
  // The DOS extension decides, not the host's: notes.wpmx is cut to WPM and named. x.wp has a
  // blank in third place, so it still has no name.
  const std::vector<std::string> after_wpm = {"MEMO.WPM", "NOTES~1.WPM",  "AB~1.WPM",    "", "",
                                              "",         "LONGMA~1.WPM", "HIDDEN~1.WPM"};
  for (std::size_t i = 0; i < snapshot.Size(); ++i) {
    EXPECT_EQ(NameAt(snapshot, i), after_wpm[i]) << snapshot.HostNameAt(i);
  }

  // The pattern's extension is W, any character, blank. That takes WP but neither BAK nor the
  // empty extension.
  snapshot.NameEntriesMatching(Pattern("*.W?"));
  EXPECT_EQ(NameAt(snapshot, 5), "X.WP");
  EXPECT_EQ(NameAt(snapshot, 3), "");
  EXPECT_EQ(NameAt(snapshot, 4), "");

  // Without a dot the extension is blank, so only signoff is added.
  snapshot.NameEntriesMatching(Pattern("*"));
  EXPECT_EQ(NameAt(snapshot, 4), "SIGNOFF");
  EXPECT_EQ(NameAt(snapshot, 3), "");

  snapshot.NameEntriesMatching(Pattern("*.*"));
  EXPECT_EQ(NameAt(snapshot, 3), "REPORT~1.BAK");
  EXPECT_EQ(NameAt(snapshot, 0), "MEMO.WPM");  // names once given stay
}

TEST(DosSnapshot, IndexOfDosNameNamesThatExtensionFirst) {
  DosSnapshot snapshot = SnapshotOfNames({"memo .txt", "memo.wpm", "memo~1.txt", "My Memo.txt"});
  // "memo .txt" comes first in byte order and would be MEMO~1.TXT, but the plain memo~1.txt holds
  // that name. The number is known only once all TXT names are considered, so the lookup names
  // that whole group first.
  EXPECT_EQ(snapshot.IndexOfDosName("MEMO~2.TXT"), 0u);
  EXPECT_EQ(NameAt(snapshot, 1), "") << "another extension is left unnamed";
  EXPECT_EQ(NameAt(snapshot, 2), "MEMO~1.TXT");
  EXPECT_EQ(NameAt(snapshot, 3), "MYMEMO~1.TXT");
  EXPECT_EQ(snapshot.IndexOfDosName("MEMO.WPM"), 1u);
  // The only WPM entry is plain, so no alias with that extension exists.
  EXPECT_EQ(snapshot.IndexOfDosName("MEMO~1.WPM"), std::nullopt);
}

TEST(DosSnapshot, IndexOfDosNameFindsEveryEntryByItsNameInThatFormOnly) {
  // Enough names, plain and aliased, that many share slots of the lookup table.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("m" + std::to_string(i) + ".wpm");
    names.push_back("Long Name " + std::to_string(i) + ".wpm");
  }
  names.push_back("signoff");
  const std::vector<std::string> dos = test::DottedDosNames(names);
  DosSnapshot snapshot = SnapshotOfNames(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Names were added in list order, so the index found must be i itself.
    EXPECT_EQ(snapshot.IndexOfDosName(dos[i]), i) << names[i];
  }
  // Other spellings that reach the same fields are no DOS name of an entry.
  const std::string other_forms[] = {"m0.wpm", "M0.WPMX",  "M0.WPM ", "SIGNOFF.", "SIGNOFF ",
                                     "M0",     "LONGNA~1", "",        "M0.WPM.",  "."};
  // Cutting to fields would turn "M0.WPMX" into the fields of M0.WPM, so equal fields are not
  // enough: the text must be the dotted name itself. "M0" and "LONGNA~1" fail because those
  // entries have an extension.
  for (const std::string& name : other_forms) {
    EXPECT_FALSE(snapshot.IndexOfDosName(name).has_value()) << name;
  }
  EXPECT_EQ(snapshot.IndexOfDosName("M0.WPM"), 0u);
  EXPECT_EQ(snapshot.IndexOfDosName("SIGNOFF"), names.size() - 1);
}

TEST(DosSnapshot, NamingOneExtensionAtATimeGivesTheNamesOfTheWholeDirectory) {
  std::mt19937 random(1993);
  const char* patterns[] = {"*.WPM", "*.W??", "*.?", "*",    "*.BAK", "*.??M", "M*.*",
                            "*.B",   "*._",   "*.~", "A.~1", "*.1",   "*.*"};
  for (int round = 0; round < 150; ++round) {
    std::vector<std::string> names = test::RandomHostNames(random, round % 10 == 0 ? 300 : 30);
    for (const char* name : {"notes.wpmx", "a.b.wpm", "report.wpm.bak", ".hidden.wpm", "Notes.wpm",
                             "NOTES.WPM", "notes.wpm", "Long Macro Name.wpm"}) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    const std::vector<std::string> whole = test::DottedDosNames(names);

    DosSnapshot snapshot = SnapshotOfNames(names);
    for (int step = 0; step < 6; ++step) {
      if (random() % 2 == 0) {
        // The last pattern, "*.*", is left out of the draw and saved for the end of the round.
        snapshot.NameEntriesMatching(Pattern(patterns[random() % (std::size(patterns) - 1)]));
      } else {
        const std::size_t pick = random() % names.size();
        // The expected name comes from naming the whole directory, so the lookup must find it
        // whatever the earlier steps have named.
        ASSERT_EQ(snapshot.IndexOfDosName(whole[pick]), pick) << test::Visible(names[pick]);
      }
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string named = NameAt(snapshot, i);
        // An entry may still be without a name after a step, but a name it has must already be the
        // final one, since it will not be revised.
        if (!named.empty()) {
          ASSERT_EQ(named, whole[i]) << test::Visible(names[i]);
        }
      }
    }
    // Names whatever the random steps left over, so the full comparison below also covers
    // extensions that were never asked for.
    snapshot.NameEntriesMatching(Pattern("*.*"));
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(NameAt(snapshot, i), whole[i]) << test::Visible(names[i]);
    }
  }
}

}  // namespace
}  // namespace kirvo
