#include "dos/names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "text/text.hpp"

namespace kirvo {
namespace {

std::string Fields(const DosFields& fields) {
  return std::string(fields.begin(), fields.end());
}

std::vector<std::string> Assign(const std::vector<std::string>& names) {
  std::vector<std::string_view> views(names.begin(), names.end());
  return AssignDosNames(views);
}

std::map<std::string, std::string> AssignMap(const std::vector<std::string>& names) {
  std::vector<std::string> dos = Assign(names);
  std::map<std::string, std::string> by_host;
  for (std::size_t i = 0; i < names.size(); ++i) by_host[names[i]] = dos[i];
  return by_host;
}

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

TEST(SplitDosName, Fields) {
  EXPECT_EQ(Fields(SplitDosName("MEMO.WPM")), "MEMO    WPM");
  EXPECT_EQ(Fields(SplitDosName("signoff")), "SIGNOFF    ");
  EXPECT_EQ(Fields(SplitDosName("12345678.123")), "12345678123");
  EXPECT_EQ(Fields(SplitDosName(".")), ".          ");
  EXPECT_EQ(Fields(SplitDosName("..")), "..         ");
}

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
    std::copy(c.fields.begin(), c.fields.end(), fields.begin());
    EXPECT_EQ(DosName(fields).View(), c.name) << c.fields;
    EXPECT_EQ(Fields(SplitDosName(c.name)), c.fields) << c.name;
  }
}

TEST(ParseDosPattern, InvalidPatterns) {
  const std::string invalid[] = {".WPM", "...", "A.B.C", "A B", "A\tB", "A+B", "A,B",  "A;B",
                                 "A=B",  "A[B", "A]B",   "A|B", "A<B",  "A>B", "A\"B", "A:B"};
  for (const std::string& pattern : invalid) {
    EXPECT_FALSE(ParseDosPattern(pattern).has_value()) << pattern;
  }
}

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
    EXPECT_EQ(MatchesDosPattern(*pattern, SplitDosName(c.name)), c.matches)
        << c.pattern << " vs " << c.name;
  }
}

// The naming rules written as plainly as possible, without any of the fast paths, to hold
// AssignDosNames to: plain names first (the all-uppercase twin, else the byte-wise smallest),
// then aliases in byte order of the host names, each trying N from 1 up.
std::vector<std::string> ReferenceAssignment(const std::vector<std::string>& names) {
  auto alias_part = [](std::string_view part, std::size_t limit) {
    std::string out;
    bool in_sequence = false;
    for (char c : part) {
      if (out.size() >= limit) break;
      auto byte = static_cast<unsigned char>(c);
      if (c == ' ' || c == '.') {
        in_sequence = false;
      } else if (byte >= 0x80) {
        if (!((byte & 0xC0) == 0x80 && in_sequence)) out += '_';
        in_sequence = true;
      } else {
        char upper = UpperAscii(c);
        out += IsDosNameCharacter(upper) ? upper : '_';
        in_sequence = false;
      }
    }
    return out;
  };
  auto upper_only = [](const std::string& name) { return name == UpperAscii(name); };

  std::vector<std::string> dos(names.size());
  std::map<std::string, std::size_t> holder;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (IsHiddenHostName(names[i]) || !IsValidDosName(names[i])) continue;
    auto [it, inserted] = holder.try_emplace(UpperAscii(names[i]), i);
    if (inserted) continue;
    const std::string& held = names[it->second];
    bool wins = upper_only(names[i]) != upper_only(held) ? upper_only(names[i]) : names[i] < held;
    if (wins) it->second = i;
  }
  std::set<std::string> taken;
  std::vector<bool> plain(names.size(), false);
  for (const auto& [upper, i] : holder) {
    dos[i] = upper;
    taken.insert(upper);
    plain[i] = true;
  }
  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!plain[i]) rest.push_back(i);
  }
  std::sort(rest.begin(), rest.end(), [&](std::size_t a, std::size_t b) {
    return names[a] != names[b] ? names[a] < names[b] : a < b;
  });
  for (std::size_t i : rest) {
    std::string_view name = names[i];
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    std::size_t dot = name.rfind('.');
    std::string base = alias_part(name.substr(0, dot), 8);
    if (base.empty()) base = "_";
    std::string extension =
        dot == std::string_view::npos ? "" : alias_part(name.substr(dot + 1), 3);
    for (int n = 1; n < 10'000'000; ++n) {
      std::string number = std::to_string(n);
      std::string alias = base.substr(0, 7 - number.size()) + "~" + number;
      if (!extension.empty()) alias += "." + extension;
      if (taken.insert(alias).second) {
        dos[i] = alias;
        break;
      }
    }
  }
  return dos;
}

TEST(AssignDosNames, AgreesWithThePlainRulesOnRandomDirectories) {
  // Pieces that make case twins, names that only an alias fits, aliases that plain names
  // already hold, long runs of one alias shape, long shared beginnings, hidden names, UTF-8,
  // and a zero byte (no host name holds one, but any bytes must work).
  const std::string pieces[] = {"a",
                                "B",
                                "ab",
                                "AB",
                                "abcdefg",
                                "ABCDEFG",
                                "~",
                                "~1",
                                "~9",
                                "~10",
                                ".",
                                ".wpm",
                                ".WPM",
                                ".w",
                                " ",
                                "+",
                                "x",
                                "1",
                                "\xC3\xA9",
                                "\xFF",
                                "..",
                                "-_~",
                                "z",
                                "memo",
                                "MEMO",
                                "Memo",
                                "~2.WPM",
                                "LONGNAME",
                                std::string(1, '\0')};
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    const std::size_t wanted = round % 10 == 0 ? 400 : 40;
    std::set<std::string> unique;
    while (unique.size() < wanted) {
      std::string name;
      const int count = 1 + static_cast<int>(random() % 4);
      for (int p = 0; p < count; ++p) name += pieces[random() % std::size(pieces)];
      if (name != "." && name != "..") unique.insert(name);
    }
    std::vector<std::string> names(unique.begin(), unique.end());
    std::shuffle(names.begin(), names.end(), random);
    ASSERT_EQ(Assign(names), ReferenceAssignment(names)) << "round " << round;
  }
}

TEST(AssignDosNames, PlainNamesAndAliases) {
  std::map<std::string, std::string> dos = AssignMap({
      "memo.wpm",
      "My Letter Macro.wpm",
      ".profile",
      "SIGNOFF",
      "Wrap.Wpm",
      "readme.",
      "a.b.c",
      "...",
      "caf\xC3\xA9.wpm",
      "x+y.wpm",
      "report.wpm5",
      "archive.tar.gz",
      "LONGFILENAME",
      "  spaced  .w p m",
  });
  EXPECT_EQ(dos["memo.wpm"], "MEMO.WPM");
  EXPECT_EQ(dos["My Letter Macro.wpm"], "MYLETT~1.WPM");
  EXPECT_EQ(dos[".profile"], "PROFIL~1");
  EXPECT_EQ(dos["SIGNOFF"], "SIGNOFF");
  EXPECT_EQ(dos["Wrap.Wpm"], "WRAP.WPM");
  EXPECT_EQ(dos["readme."], "README~1");
  EXPECT_EQ(dos["a.b.c"], "AB~1.C");
  EXPECT_EQ(dos["..."], "_~1");
  EXPECT_EQ(dos["caf\xC3\xA9.wpm"], "CAF_~1.WPM");
  EXPECT_EQ(dos["x+y.wpm"], "X_Y~1.WPM");
  EXPECT_EQ(dos["report.wpm5"], "REPORT~1.WPM");
  EXPECT_EQ(dos["archive.tar.gz"], "ARCHIV~1.GZ");
  EXPECT_EQ(dos["LONGFILENAME"], "LONGFI~1");
  EXPECT_EQ(dos["  spaced  .w p m"], "SPACED~1.WPM");
}

TEST(AssignDosNames, CaseTwins) {
  // The all-uppercase twin keeps the plain name.
  std::map<std::string, std::string> dos = AssignMap({"memo.wpm", "MEMO.WPM", "Memo.wpm"});
  EXPECT_EQ(dos["MEMO.WPM"], "MEMO.WPM");
  EXPECT_EQ(dos["Memo.wpm"], "MEMO~1.WPM");
  EXPECT_EQ(dos["memo.wpm"], "MEMO~2.WPM");

  // Without one, the byte-wise smallest keeps it.
  dos = AssignMap({"memo.wpm", "mEMO.wpm", "Memo.wpm"});
  EXPECT_EQ(dos["Memo.wpm"], "MEMO.WPM");
  EXPECT_EQ(dos["mEMO.wpm"], "MEMO~1.WPM");
  EXPECT_EQ(dos["memo.wpm"], "MEMO~2.WPM");
}

TEST(AssignDosNames, AliasNeverTakesAPlainName) {
  // "MEMO~1.WPM" exists as a plain name, so the alias of "memo .wpm" moves on to ~2.
  std::map<std::string, std::string> dos = AssignMap({"memo .wpm", "memo~1.wpm"});
  EXPECT_EQ(dos["memo~1.wpm"], "MEMO~1.WPM");
  EXPECT_EQ(dos["memo .wpm"], "MEMO~2.WPM");
}

TEST(AssignDosNames, ManyCollidingLongNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back("longname" + std::to_string(i) + ".wpm");
  std::map<std::string, std::string> dos = AssignMap(names);
  // Byte order: longname0, longname1, longname10 … longname19, longname2, longname20 …
  EXPECT_EQ(dos["longname0.wpm"], "LONGNA~1.WPM");
  EXPECT_EQ(dos["longname1.wpm"], "LONGNA~2.WPM");
  EXPECT_EQ(dos["longname10.wpm"], "LONGNA~3.WPM");
  EXPECT_EQ(dos["longname15.wpm"], "LONGNA~8.WPM");
  EXPECT_EQ(dos["longname16.wpm"], "LONGNA~9.WPM");
  EXPECT_EQ(dos["longname17.wpm"], "LONGN~10.WPM");
  EXPECT_EQ(dos["longname9.wpm"], "LONGN~30.WPM");
}

TEST(AssignDosNames, UniqueValidAndOrderIndependent) {
  std::vector<std::string> names = {
      "MEMO.WPM",   "memo.wpm", "Memo.wpm", ".memo.wpm", "memo", "memo.", "memo..wpm", "me mo.wpm",
      "MEMO~1.WPM", "~",        "\xFF\xFE", "\xC3",      "a.b",  "A.B",   ".",         "x.y.z.wpm"};
  for (int i = 0; i < 1200; ++i) names.push_back("same prefix " + std::to_string(i) + ".wpm");
  for (int i = 0; i < 40; ++i) names.push_back("samepr" + std::to_string(i % 10) + "x" + ".wpm");

  std::map<std::string, std::string> expected = AssignMap(names);
  std::set<std::string> seen;
  for (const auto& [host, dos] : expected) {
    EXPECT_TRUE(IsValidDosName(dos)) << host << " -> " << dos;
    EXPECT_EQ(dos, UpperAscii(dos));
    EXPECT_TRUE(seen.insert(dos).second) << "taken twice: " << dos;
  }

  std::mt19937 random(7);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(names.begin(), names.end(), random);
    EXPECT_EQ(AssignMap(names), expected);
  }
}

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

TEST(ListedEntryName, Forms) {
  EXPECT_EQ(ListedEntryName("MEMO.WPM"), "MEMO.WPM");
  EXPECT_EQ(ListedEntryName("SIGNOFF.   "), "SIGNOFF");
  EXPECT_EQ(ListedEntryName("README.   "), "README");
  EXPECT_EQ(ListedEntryName("A.B  "), "A.B");
  EXPECT_EQ(ListedEntryName("SIGNOFF     "), "SIGNOFF");
  EXPECT_EQ(ListedEntryName("MEMO    . WPM"), "MEMO.WPM");
  EXPECT_EQ(ListedEntryName("memo.wpm"), "MEMO.WPM");
}

}  // namespace
}  // namespace kirvo
