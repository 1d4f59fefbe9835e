/*
 * Checks how host file names become DOS names of eight and three characters and how DOS patterns
 * match them. Names and patterns meet in one form, eleven characters padded with blanks:
 * SplitDosName and ParseDosPattern produce it, and MatchesDosPattern compares two of them.
 * AssignDosFields names a directory as a whole, because an alias such as MEMO~1 depends on the
 * neighbours, while DosExtensionOf needs just the one host name. Tables fix the single rules, and
 * random directories with fixed seeds check that names are unique, independent of order and the
 * same when assigned one extension at a time.
 */
#include "dos/names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

// Keeps the padding, so a comparison also shows in which position a character landed.
std::string Fields(const DosFields& fields) {
  return std::string(fields.begin(), fields.end());
}

// A valid name has one to eight characters, then optionally a dot and one to three more. Case does
// not matter, but a dot at either end, a second dot, a blank, a wildcard or a byte outside ASCII
// makes it invalid.
TEST(IsValidDosName, Table) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"MEMO.WPM", true},   {"memo.wpm", true},   {"Wrap.Wpm", true},     {"SIGNOFF", true},
      {"A", true},          {"A.B", true},        {"12345678.123", true}, {"!#$%&'()", true},
      {"-@^_`{}~.~", true}, {"123456789", false}, {"A.1234", false},      {"", false},
      {".PROFILE", false},  {"README.", false},   {"A.B.C", false},       {"MY LETTER", false},
      {"A+B", false},       {"A,B", false},       {"A[1]", false},        {"caf\xC3\xA9", false},
      {".", false},         {"..", false},        {"A*", false},          {"A?", false},
      {"TAB\tX", false},    {"A\\B", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDosName(c.name), c.valid) << c.name;
}

// The base fills positions 0 to 7 and the extension 8 to 10, in uppercase. The names . and .. go
// into the base as they are, since their dots separate nothing.
TEST(SplitDosName, Fields) {
  EXPECT_EQ(Fields(SplitDosName("MEMO.WPM")), "MEMO    WPM");
  EXPECT_EQ(Fields(SplitDosName("signoff")), "SIGNOFF    ");
  EXPECT_EQ(Fields(SplitDosName("12345678.123")), "12345678123");
  EXPECT_EQ(Fields(SplitDosName(".")), ".          ");
  EXPECT_EQ(Fields(SplitDosName("..")), "..         ");
}

// Runs both ways: the fields lose their padding and gain a dot only if there is an extension, and
// splitting that name must give the same fields back.
TEST(DosName, FromFields) {
  struct Case {
    std::string fields, name;
  };
  const Case cases[] = {
      {"MEMO    WPM", "MEMO.WPM"},     {"SIGNOFF    ", "SIGNOFF"},      {"A       B  ", "A.B"},
      {"12345678123", "12345678.123"}, {"MYLETT~1WPM", "MYLETT~1.WPM"}, {"_~1        ", "_~1"},
      {"A       ~  ", "A.~"},
  };
  for (const Case& c : cases) {
    DosFields fields;
    // Writes all eleven positions, so each string in the table has to be exactly that long.
    std::copy(c.fields.begin(), c.fields.end(), fields.begin());
    EXPECT_EQ(DosName(fields).View(), c.name) << c.fields;
    EXPECT_EQ(Fields(SplitDosName(c.name)), c.fields) << c.name;
  }
}

// One or two dots alone are accepted as the names of the dot entries, but three are not, and
// neither is an extension without a base. Among the invalid characters are those DOS treats as
// separators.
TEST(ParseDosPattern, InvalidPatterns) {
  const std::string invalid[] = {".WPM", "...", "A.B.C", "A B", "A\tB", "A+B", "A,B",  "A;B",
                                 "A=B",  "A[B", "A]B",   "A|B", "A<B",  "A>B", "A\"B", "A:B"};
  for (const std::string& pattern : invalid) {
    EXPECT_FALSE(ParseDosPattern(pattern).has_value()) << pattern;
  }
}

// A star fills the rest of its field with question marks and whatever follows it in that field is
// dropped: A*B becomes A and seven question marks. Text that is too long is cut, so ENVELOPEX
// becomes ENVELOPE, and without a dot the extension stays blank.
TEST(ParseDosPattern, Fields) {
  struct Case {
    std::string pattern;
    std::string fields;
  };
  const Case cases[] = {
      {"*.*", "???????????"},
      {"*", "????????   "},
      {"*.WPM", "????????WPM"},
      {"A*B.WPM", "A???????WPM"},
      {"ENVELOPEX.WPM", "ENVELOPEWPM"},
      {"README.", "README     "},
      {"m?mo.w*", "M?MO    W??"},
      {"A.WPMX", "A       WPM"},
      {".", ".          "},
      {"..", "..         "},
      {"", "           "},
  };
  for (const Case& c : cases) {
    std::optional<DosFields> fields = ParseDosPattern(c.pattern);
    // Has to stop the test here, since the next line reads the value.
    ASSERT_TRUE(fields.has_value()) << c.pattern;
    EXPECT_EQ(Fields(*fields), c.fields) << c.pattern;
  }
}

TEST(MatchesDosPattern, Table) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "MEMO.WPM", true},
      {"*.*", "SIGNOFF", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "SIGNOFF", true},
      {"*", "MEMO.WPM", false},
      {"*", ".", true},
      {"*.wpm", "MEMO.WPM", true},
      {"*.WPM", "MEMO.WP", false},
      {"*.WP?", "MEMO.WP", true},
      {"A*B.WPM", "AXYZ.WPM", true},
      {"A*B.WPM", "BAB.WPM", false},
      {"ENVELOPEX.WPM", "ENVELOPE.WPM", true},
      {"README.", "README", true},
      {"README.", "README.TXT", false},
      {"README", "README", true},
      {"?", "A", true},
      {"?", "AB", false},
      {"??", "A", true},
      {"?????.*", "MEMO.WPM", true},
      {"???.*", "MEMO.WPM", false},
      {"M?MO.*", "MEMO.WPM", true},
      {"MEMO.W", "MEMO.WPM", false},
      {"MEMO.W*", "MEMO.WPM", true},
      {".", ".", true},
      {".", "..", false},
      {"..", "..", true},
      {"", "A", false},
  };
  for (const Case& c : cases) {
    std::optional<DosFields> pattern = ParseDosPattern(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << c.pattern;
    // Both sides are uppercase by now, which is why *.wpm finds MEMO.WPM.
    EXPECT_EQ(MatchesDosPattern(*pattern, SplitDosName(c.name)), c.matches)
        << c.pattern << " vs " << c.name;
  }
}

// The dotted DOS names of one directory, by host name.
std::map<std::string, std::string> AssignMap(const std::vector<std::string>& names) {
  // The results come back in the order of the input, and the map then removes that order from the
  // comparison. The host names must differ, or a later one would overwrite an earlier one.
  const std::vector<std::string> dos = test::DottedDosNames(names);
  std::map<std::string, std::string> by_host;
  for (std::size_t i = 0; i < names.size(); ++i) by_host[names[i]] = dos[i];
  return by_host;
}

// Plain names are settled first. Each other name then loses its blanks and extra dots, gets _ for
// characters DOS cannot hold, is cut to make room and takes the first free number in byte order.
// With AB~1 and AB~2 present as plain names, "a b" therefore becomes AB~3. Numbers are counted per
// extension, so MEMO~1.WPM and MEMO~1.TXT can stand side by side.
TEST(AssignDosFields, NamesOfOneDirectory) {
  struct Case {
    const char* what;
    std::vector<std::string> directory;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"plain names keep their name, uppercased",
       {"memo.wpm", "SIGNOFF", "Wrap.Wpm", "a.b", "12345678.123", "~", "-@^_`{}~.~"},
       {{"memo.wpm", "MEMO.WPM"},
        {"SIGNOFF", "SIGNOFF"},
        {"Wrap.Wpm", "WRAP.WPM"},
        {"a.b", "A.B"},
        {"12345678.123", "12345678.123"},
        {"~", "~"},
        {"-@^_`{}~.~", "-@^_`{}~.~"}}},
      {"the all-uppercase case twin keeps the plain name, the others follow in byte order",
       {"memo.wpm", "MEMO.WPM", "Memo.wpm"},
       {{"MEMO.WPM", "MEMO.WPM"}, {"Memo.wpm", "MEMO~1.WPM"}, {"memo.wpm", "MEMO~2.WPM"}}},
      {"without an uppercase twin the byte-wise smallest keeps it",
       {"memo.wpm", "mEMO.wpm", "Memo.wpm"},
       {{"Memo.wpm", "MEMO.WPM"}, {"mEMO.wpm", "MEMO~1.WPM"}, {"memo.wpm", "MEMO~2.WPM"}}},
      {"long names, blanks and characters DOS names cannot hold",
       {"My Letter Macro.wpm", "LONGFILENAME", "abcdefghi", "  spaced  .w p m", "x+y.wpm", "a b",
        "report.wpm5", "notes.wpmx", "a.wpmx", "A[1].wpm"},
       {{"My Letter Macro.wpm", "MYLETT~1.WPM"},
        {"LONGFILENAME", "LONGFI~1"},
        {"abcdefghi", "ABCDEF~1"},
        {"  spaced  .w p m", "SPACED~1.WPM"},
        {"x+y.wpm", "X_Y~1.WPM"},
        {"a b", "AB~1"},
        {"report.wpm5", "REPORT~1.WPM"},
        {"notes.wpmx", "NOTES~1.WPM"},
        {"a.wpmx", "A~1.WPM"},
        {"A[1].wpm", "A_1_~1.WPM"}}},
      {"more than one dot: the last one starts the extension, the others are dropped",
       {"a.b.c", "a.b.wpm", "report.wpm.bak", "archive.tar.gz", "readme.", "...", "a..b"},
       {{"a.b.c", "AB~1.C"},
        {"a.b.wpm", "AB~1.WPM"},
        {"report.wpm.bak", "REPORT~1.BAK"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"readme.", "README~1"},
        {"...", "_~1"},
        {"a..b", "A~1.B"}}},
      {"leading dots are dropped and such names are aliased even when the rest is plain",
       {".profile", ".hidden.wpm", ".wpm", "..x"},
       {{".profile", "PROFIL~1"},
        {".hidden.wpm", "HIDDEN~1.WPM"},
        {".wpm", "WPM~1"},
        {"..x", "X~1"}}},
      {"UTF-8: one character of two or more bytes is one _",
       {"caf\xC3\xA9.wpm", "\xE2\x82\xAC.wpm", "\xC3\xA9\xC3\xA9", "x.\xC3\xA9", "\xFF.wpm"},
       {{"caf\xC3\xA9.wpm", "CAF_~1.WPM"},
        {"\xE2\x82\xAC.wpm", "_~1.WPM"},
        {"\xC3\xA9\xC3\xA9", "__~1"},
        {"x.\xC3\xA9", "X~1._"},
        {"\xFF.wpm", "_~2.WPM"}}},
      {"an alias never takes a name that a plain name holds",
       {"memo .wpm", "memo~1.wpm", "a b", "AB~1", "AB~2"},
       {{"memo~1.wpm", "MEMO~1.WPM"},
        {"memo .wpm", "MEMO~2.WPM"},
        {"AB~1", "AB~1"},
        {"AB~2", "AB~2"},
        {"a b", "AB~3"}}},
      {"aliases of another extension do not collide",
       {"memo .wpm", "memo~1.txt", "memo .txt"},
       {{"memo .wpm", "MEMO~1.WPM"}, {"memo~1.txt", "MEMO~1.TXT"}, {"memo .txt", "MEMO~2.TXT"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(AssignMap(c.directory), c.expected) << c.what;
}

// The tilde and the number share the eight positions with the base: six letters remain up to ~9,
// five up to ~99 and four from ~100.
TEST(AssignDosFields, NumbersPastNineCutTheBase) {
  // longname0 … longname99: in byte order "longname1.wpm" comes before "longname10.wpm".
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("longname" + std::to_string(i) + ".wpm");
  std::map<std::string, std::string> dos = AssignMap(names);
  EXPECT_EQ(dos["longname0.wpm"], "LONGNA~1.WPM");
  EXPECT_EQ(dos["longname1.wpm"], "LONGNA~2.WPM");
  EXPECT_EQ(dos["longname10.wpm"], "LONGNA~3.WPM");
  EXPECT_EQ(dos["longname16.wpm"], "LONGNA~9.WPM");
  // The tenth name in byte order: longname0, longname1, then longname10 to longname17.
  EXPECT_EQ(dos["longname17.wpm"], "LONGN~10.WPM");
  // Comes after longname19, the twelfth name, and so gets 13.
  EXPECT_EQ(dos["longname2.wpm"], "LONGN~13.WPM");
  EXPECT_EQ(dos["longname9.wpm"], "LONGN~90.WPM");
  EXPECT_EQ(dos["longname98.wpm"], "LONGN~99.WPM");
  EXPECT_EQ(dos["longname99.wpm"], "LONG~100.WPM");

  // A short base is not cut for a longer number. More blanks sort first.
  names.clear();
  // Without their blanks all twelve names shorten to AB, and even with ~12 that takes only five
  // positions.
  for (int blanks = 1; blanks <= 12; ++blanks)
    names.push_back("a" + std::string(blanks, ' ') + "b");
  dos = AssignMap(names);
  EXPECT_EQ(dos["a" + std::string(12, ' ') + "b"], "AB~1");
  EXPECT_EQ(dos["a" + std::string(4, ' ') + "b"], "AB~9");
  // Three blanks: the names with twelve down to four blanks have already used the numbers 1 to 9.
  EXPECT_EQ(dos["a   b"], "AB~10");
  EXPECT_EQ(dos["a b"], "AB~12");
}

// Checks rules that must hold for any directory instead of fixed results: each DOS name is valid,
// uppercase and unique, and the assignment stays the same when the host lists the names in another
// order.
TEST(AssignDosFields, RandomDirectoriesGetUniqueValidNamesWhateverTheirOrder) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 200; ++round) {
    // Every tenth directory is ten times as large, which makes long runs of aliases with larger
    // numbers more likely.
    std::vector<std::string> names = test::RandomHostNames(random, round % 10 == 0 ? 400 : 40);
    const std::map<std::string, std::string> dos = AssignMap(names);
    std::set<std::string> taken;
    for (const auto& [host, name] : dos) {
      ASSERT_TRUE(IsValidDosName(name)) << test::Visible(host) << " -> " << name;
      EXPECT_EQ(name, UpperAscii(name));
      EXPECT_TRUE(taken.insert(name).second) << "taken twice: " << name;
      // A name that keeps its DOS name is a DOS name itself, just uppercased.
      if (name.find('~') == std::string::npos) {
        // Names with a tilde are left out, because the tilde may come from an alias or from the
        // host name itself, and the DOS name alone does not tell which.
        EXPECT_EQ(name, UpperAscii(host));
      }
      // Plain or alias, the extension is the one DosExtensionOf announces.
      const DosFields fields = SplitDosName(name);
      const DosExtension extension = DosExtensionOf(host);
      // The extension starts right behind the eight positions of the base, and its padding is
      // compared as well.
      EXPECT_TRUE(std::equal(extension.begin(), extension.end(), fields.begin() + kDosBaseSize))
          << test::Visible(host) << " -> " << name;
    }
    // A valid, visible host name whose uppercase form no twin prefers keeps it.
    for (const std::string& host : names) {
      // Leaves only names that are already uppercase DOS names. Such a name wins against twins in
      // other cases, as MEMO.WPM does against memo.wpm, so it must come out unchanged.
      if (IsHiddenHostName(host) || !IsValidDosName(host) || host != UpperAscii(host)) continue;
      EXPECT_EQ(dos.at(host), host) << "an uppercase DOS name is always kept";
    }
    std::shuffle(names.begin(), names.end(), random);
    // Works because AssignMap orders its result by host name; the shuffled input could not be
    // compared with the first list directly.
    ASSERT_EQ(AssignMap(names), dos) << "round " << round;
  }
}

// The names can be supplied as a list or fetched by index through a function, and both ways must
// give the same fields in the same order.
TEST(AssignDosFields, NamesGivenOneAtATimeGetWhatTheListGets) {
  std::mt19937 random(20270103);
  for (int round = 0; round < 50; ++round) {
    const std::vector<std::string> names =
        test::RandomHostNames(random, round % 10 == 0 ? 400 : 40);
    const std::vector<std::string_view> views(names.begin(), names.end());
    // Captures nothing, so it can serve as a plain function pointer; the vector reaches it through
    // the context pointer. The views it returns point into that vector, which must stay unchanged
    // during the call.
    const auto name_at = [](const void* context, std::size_t index) {
      return std::string_view((*static_cast<const std::vector<std::string>*>(context))[index]);
    };
    EXPECT_EQ(AssignDosFields(HostNameSource{names.size(), name_at, &names}),
              AssignDosFields(views))
        << "round " << round;
  }
}

// Leading dots do not count, and the last dot after them starts the extension. Blanks are dropped,
// a character of several bytes becomes one _, and the rest is cut or padded to three: "w p m"
// gives WPM, while ..wpm and a.b. give three blanks.
TEST(DosExtensionOf, Table) {
  struct Case {
    std::string host_name;
    std::string extension;
  };
  const Case cases[] = {
      {"memo.wpm", "WPM"},
      {"Wrap.Wpm", "WPM"},
      {"signoff", "   "},
      {"notes.wpmx", "WPM"},
      {"a.b.wpm", "WPM"},
      {"report.wpm.bak", "BAK"},
      {".hidden.wpm", "WPM"},
      {".profile", "   "},
      {"..wpm", "   "},
      {"readme.", "   "},
      {"a.b.", "   "},
      {"...", "   "},
      {"a.b", "B  "},
      {"x.w p m", "WPM"},
      {"x. w", "W  "},
      {"x.w+", "W_ "},
      {"x.\xC3\xA9", "_  "},
      {"x.\xC3\xA9\xC3\xA9t", "__T"},
      {"x.\xE2\x82\xAC", "_  "},
      {"", "   "},
  };
  for (const Case& c : cases) {
    const DosExtension extension = DosExtensionOf(c.host_name);
    EXPECT_EQ(std::string(extension.begin(), extension.end()), c.extension)
        << test::Visible(c.host_name);
  }
}

// Aliases can collide only with names of the same extension, so the other extensions cannot change
// the numbers. This is what allows a search for *.WPM to name only the files whose extension comes
// out as WPM.
TEST(DosExtensionOf, NamingOneExtensionAtATimeGivesTheNamesOfTheWholeDirectory) {
  std::mt19937 random(4711);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> names = test::RandomHostNames(random, round % 10 == 0 ? 300 : 30);
    // Names that share a beginning and differ in extension only beyond its third character.
    for (const char* name : {"notes.wpmx", "a.b.wpm", "report.wpm.bak", ".hidden.wpm", "Notes.wpm",
                             "NOTES.WPM", "notes.wpm", "Long Macro Name.wpm"}) {
      // A directory cannot hold the same name twice, so a name that the random list already has is
      // not added again.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    const std::vector<std::string> whole = test::DottedDosNames(names);
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const DosExtension extension = DosExtensionOf(names[i]);
      // Stores positions instead of names, so that each result of a group can be set against its
      // place in the whole directory.
      groups[std::string(extension.begin(), extension.end())].push_back(i);
    }
    for (const auto& [extension, members] : groups) {
      std::vector<std::string> group;
      for (std::size_t i : members) group.push_back(names[i]);
      const std::vector<std::string> by_group = test::DottedDosNames(group);
      for (std::size_t k = 0; k < members.size(); ++k) {
        // The members went into the group in their original order, so entry k of the group belongs
        // to position members[k] of the whole.
        ASSERT_EQ(by_group[k], whole[members[k]])
            << test::Visible(names[members[k]]) << " in group '" << extension << "'";
      }
    }
  }
}

// The directory part keeps its last separator or colon, so joining the two parts gives the spec
// back unchanged. A spec that ends there has an empty name, and one without either has an empty
// directory.
TEST(SplitDosSpec, Parts) {
  struct Case {
    std::string spec, directory, name;
  };
  const Case cases[] = {
      {"C:\\WP51\\MACROS\\*.WPM", "C:\\WP51\\MACROS\\", "*.WPM"},
      {"MACROS/*.WPM", "MACROS/", "*.WPM"},
      {"C:*.WPM", "C:", "*.WPM"},
      {"C:", "C:", ""},
      {"SUB\\", "SUB\\", ""},
      {"\\*.*", "\\", "*.*"},
      {"*.WPM", "", "*.WPM"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    DosSpecParts parts = SplitDosSpec(c.spec);
    EXPECT_EQ(parts.directory, c.directory) << c.spec;
    EXPECT_EQ(parts.name, c.name) << c.spec;
  }
}

// The typed text is kept only if it equals the DOS text apart from the case of letters; otherwise
// Typed gives the DOS text. For SUBDIREC and subdirectory the lengths already differ, so positions
// in one would not fit the other.
TEST(SpelledPath, KeepsTheTypedSpellingOnlyWhereItIsTheSameTextInAnyCase) {
  struct Case {
    std::string dos;
    std::string typed;
    std::string kept;
  };
  const Case cases[] = {
      {"C:\\MACROS\\", "c:\\Macros\\", "c:\\Macros\\"},
      {"SUB\\", "sub\\", "sub\\"},
      {"SUB\\", "sub/", "SUB\\"},                      // another separator is another text
      {"SUBDIREC\\", "subdirectory\\", "SUBDIREC\\"},  // cut to 8.3: not the same text
      {"CAF\x82\\", "caf\xc3\xa9\\", "CAF\x82\\"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const SpelledPath path(c.dos, c.typed);
    EXPECT_EQ(path.Dos(), c.dos) << c.typed;
    EXPECT_EQ(path.Typed(), c.kept) << c.typed;
  }
  const SpelledPath path("C:\\WP51\\", "c:\\wp51\\");
  EXPECT_EQ(path.Prefix(3).Dos(), "C:\\");
  EXPECT_EQ(path.Prefix(3).Typed(), "c:\\");
  EXPECT_EQ(path.From(3).Dos(), "WP51\\");
  EXPECT_EQ(path.From(3).Typed(), "wp51\\");
  // Built from a DOS text alone, the path gives that text as the typed one too.
  EXPECT_EQ(SpelledPath("MEMO").Typed(), "MEMO");
}

}  // namespace
}  // namespace kirvo
