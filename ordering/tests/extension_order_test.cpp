#include "ordering/extension_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kirvo {
namespace {

using Table = std::vector<std::string>;

// The table as the program holds it: the names first, unused positions after them.
Table WithSpare(Table names, int spare) {
  for (int i = 0; i < spare; ++i) names.push_back("SPARE" + std::to_string(i));
  return names;
}

struct ShapeCase {
  std::string name;
  std::string key;
  std::string joined;
};

const ShapeCase kShapes[] = {
    {"MEMO.WPM", "WPMMEMO", "MEMO.WPM"},
    {"SIGNOFF", "   SIGNOFF", "SIGNOFF.   "},
    {"A.B", "B  A", "A.B  "},
    {"AB.CD", "CD AB", "AB.CD "},
    {"README.", "   README", "README.   "},  // a dot with nothing after it
    {"ENVELOPE.WPM", "WPMENVELOPE", "ENVELOPE.WPM"},
    {"X", "   X", "X.   "},
    {"\x80\xE9.\xFF", "\xFF  \x80\xE9", "\x80\xE9.\xFF  "},
};

TEST(SplitNames, RewritesEachNameAsItsKey) {
  for (const ShapeCase& c : kShapes) {
    Table table{c.name};
    SplitNames(1, table);
    EXPECT_EQ(table[0], c.key) << c.name;
  }
}

// Host names may hold several dots; the extension is what follows the last.
TEST(SplitNames, TakesTheExtensionAfterTheLastDot) {
  const std::pair<std::string, std::string> cases[] = {
      {"V1.2 MEMO.WPM", "WPMV1.2 MEMO"},
      {"A.B.C", "C  A.B"},
      {"LETTER.OLD.EDM", "EDMLETTER.OLD"},
      {".WPM", "WPM"},
      {"MEMO.", "   MEMO"},
  };
  for (const auto& [name, key] : cases) {
    Table table{name};
    SplitNames(1, table);
    EXPECT_EQ(table[0], key) << name;
  }
}

TEST(JoinNames, RewritesEachKeyAsPaddedName) {
  for (const ShapeCase& c : kShapes) {
    Table table{c.key};
    JoinNames(1, table);
    EXPECT_EQ(table[0], c.joined) << c.key;
  }
}

TEST(JoinNames, ShortKeysGiveWhatIsThere) {
  Table table{"WPM", "WP", ""};
  JoinNames(3, table);
  EXPECT_EQ(table, (Table{".WPM", ".WP", "."}));
}

// Positions past the count hold whatever an earlier run left there; no pass may touch them.
void ExpectSpareUntouched(void (*pass)(int, Table&), const Table& names) {
  Table table = WithSpare(names, 3);
  const Table before = table;
  pass(static_cast<int>(names.size()), table);
  EXPECT_EQ(Table(table.begin() + names.size(), table.end()),
            Table(before.begin() + names.size(), before.end()));
}

TEST(SplitNames, LeavesPositionsPastCountAlone) {
  ExpectSpareUntouched(SplitNames, {"MEMO.WPM"});
}
TEST(JoinNames, LeavesPositionsPastCountAlone) {
  ExpectSpareUntouched(JoinNames, {"WPMMEMO"});
}
TEST(ShellSort, LeavesPositionsPastCountAlone) {
  // The spare entries sort before these keys, so a sort over the whole table would move them.
  ExpectSpareUntouched(ShellSort, {"WPMZ", "WPMY", "WPMX"});
}

// The three passes one after the other, as the run does them.
Table Ordered(Table names) {
  int count = static_cast<int>(names.size());
  Table table = WithSpare(std::move(names), 2);
  SplitNames(count, table);
  ShellSort(count, table);
  JoinNames(count, table);
  table.resize(count);
  return table;
}

TEST(ShellSort, OrdersByExtensionThenName) {
  struct Case {
    const char* what;
    Table names;
    Table ordered;
  };
  const Case cases[] = {
      {"names without extension come first",
       {"MEMO.WPM", "SIGNOFF", "A.B", "ZED"},
       {"SIGNOFF.   ", "ZED.   ", "A.B  ", "MEMO.WPM"}},
      {"a base name that is a prefix of another sorts first",
       {"LETTERS.WPM", "LET.WPM", "LETTER.WPM", "LE.WPM"},
       {"LE.WPM", "LET.WPM", "LETTER.WPM", "LETTERS.WPM"}},
      {"an extension missing its last letter sorts first",
       {"A.WPM", "B.WP", "C.W", "D.WPZ"},
       {"C.W  ", "B.WP ", "A.WPM", "D.WPZ"}},
      {"extension decides before the name",
       {"AAA.EDM", "ZZZ.DOC", "MMM.WPM", "BBB.EDM"},
       {"ZZZ.DOC", "AAA.EDM", "BBB.EDM", "MMM.WPM"}},
      {"digits and DOS punctuation by byte value",
       {"_A.WPM", "9.WPM", "!.WPM", "~.WPM", "A.WPM"},
       {"!.WPM", "9.WPM", "A.WPM", "_A.WPM", "~.WPM"}},
      {"a single name is only reshaped", {"SIGNOFF"}, {"SIGNOFF.   "}},
      {"an empty list stays empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ordered(c.names), c.ordered) << c.what;
}

// The run's table holds ShortText names: the three passes must give what they give on strings,
// unsigned bytes and shorter-before-longer included.
TEST(ShellSort, ShortTextsGetTheOrderAndTheNamesOfStrings) {
  struct Entry {
    ShortText text;
  };
  const Table cases[] = {
      {"MEMO.WPM", "SIGNOFF", "A.B", "AB.CD", "README.", "X", "\x80\xE9.\xFF", "ENVELOPE.WPM"},
      {"WPM.WPM", "WP.WPM", "W.WPM", "WPMA.WPM", "A.WP", "A.WPM", "A.W", "A"},
      {"\xE9.WPM", "E.WPM", "\x80.WPM", "Z.WPM", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF.\xFF\xFF\xFF"},
  };
  for (const Table& names : cases) {
    std::vector<Entry> table;
    for (const std::string& name : names) table.push_back({name});
    const int count = static_cast<int>(names.size());
    SplitNames(count, table);
    ShellSort(count, table);
    JoinNames(count, table);
    Table got;
    for (const Entry& entry : table) got.emplace_back(entry.text.View());
    EXPECT_EQ(got, Ordered(names)) << names.front();
  }
}

TEST(ShellSort, ComparesBytesAsUnsigned) {
  // As signed char, byte 0x80 would come before every letter.
  Table table{"WPM\x80", "WPMA", "\xE9WPZ", "WPM\xFF", "WPM"};
  ShellSort(5, table);
  EXPECT_EQ(table, (Table{"WPM", "WPMA", "WPM\x80", "WPM\xFF", "\xE9WPZ"}));
}

TEST(ShellSort, SortedListStaysAsItIs) {
  Table table;
  for (int i = 0; i < 2500; ++i) table.push_back("WPM" + std::to_string(10000 + i));
  const Table before = table;
  ShellSort(2500, table);
  EXPECT_EQ(table, before);
}

TEST(ShellSort, PutsKeysInTheListingsOrder) {
  // Keys as SplitNames makes them; the expected order written out by hand: no extension
  // (blanks) first, then by extension, then by name, a shorter name before its extensions.
  Table table{"WPMMEMO",  "   SIGNOFF", "EDMBRIEF", "WPMENVELOPE", "B  A",
              "WPMMEMO2", "   README",  "WPMMEM",   "EDMBRIEF",    "WP BLANK"};
  ShellSort(static_cast<int>(table.size()), table);
  EXPECT_EQ(table, (Table{"   README", "   SIGNOFF", "B  A", "EDMBRIEF", "EDMBRIEF", "WP BLANK",
                          "WPMENVELOPE", "WPMMEM", "WPMMEMO", "WPMMEMO2"}));
}

// Whether `a` goes after `b` in the listing: bytes compared as unsigned, one by one, and a
// key that is a prefix of the other first.
bool GoesAfter(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x > y;
  }
  return a.size() > b.size();
}

// Keys as SplitNames makes them: 3-byte padded extension, base name of 1..8 bytes.
std::string RandomKey(std::mt19937& random, std::string_view extension_alphabet,
                      std::string_view name_alphabet) {
  auto pick = [&](std::string_view from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::string key;
  int extension_length = std::uniform_int_distribution<int>(0, 3)(random);
  for (int i = 0; i < 3; ++i) key += i < extension_length ? pick(extension_alphabet) : ' ';
  int base_length = std::uniform_int_distribution<int>(1, 8)(random);
  for (int i = 0; i < base_length; ++i) key += pick(name_alphabet);
  return key;
}

TEST(ShellSort, KeepsEveryKeyAndOrdersThemOnRandomLists) {
  const std::string dos = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-!~";
  std::string high = "AB";
  for (int b = 0x80; b <= 0xFF; b += 0x1F) high += static_cast<char>(b);
  const std::string few = "AB";  // many duplicates and shared prefixes

  enum class Arrangement { kRandom, kSorted, kReversed };
  struct Case {
    const char* what;
    std::string extensions;
    std::string names;
    bool one_extension;
    Arrangement arrangement;
  };
  const Case cases[] = {
      {"random DOS names", dos, dos, false, Arrangement::kRandom},
      {"already sorted", dos, dos, false, Arrangement::kSorted},
      {"reversed", dos, dos, false, Arrangement::kReversed},
      {"all one extension", dos, dos, true, Arrangement::kRandom},
      {"all one extension, reversed", dos, dos, true, Arrangement::kReversed},
      {"bytes of 128 and above", high, high, false, Arrangement::kRandom},
      {"bytes of 128 and above, reversed", high, high, false, Arrangement::kReversed},
      {"few distinct bytes", few, few, false, Arrangement::kRandom},
  };
  const int sizes[] = {2, 3, 5, 16, 17, 100, 777, 2500};
  for (const Case& c : cases) {
    for (int size : sizes) {
      for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 random(seed * 7919u + static_cast<unsigned>(size));
        Table keys;
        std::string shared_extension = RandomKey(random, c.extensions, c.names).substr(0, 3);
        for (int i = 0; i < size; ++i) {
          std::string key = RandomKey(random, c.extensions, c.names);
          if (c.one_extension) key.replace(0, 3, shared_extension);
          keys.push_back(key);
        }
        if (c.arrangement != Arrangement::kRandom) {
          // Sorted by a plain insertion sort on the hand-written order.
          for (std::size_t i = 1; i < keys.size(); ++i) {
            for (std::size_t j = i; j > 0 && GoesAfter(keys[j - 1], keys[j]); --j) {
              std::swap(keys[j - 1], keys[j]);
            }
          }
          if (c.arrangement == Arrangement::kReversed) std::reverse(keys.begin(), keys.end());
        }

        Table table = WithSpare(keys, 1);
        ShellSort(size, table);
        const std::string what = std::string(c.what) + ", size " + std::to_string(size) +
                                 ", seed " + std::to_string(seed);
        ASSERT_EQ(table.back(), "SPARE0") << what << ": the unused position is left alone";
        table.pop_back();
        std::map<std::string, int> count;
        for (const std::string& key : keys) ++count[key];
        for (const std::string& key : table) --count[key];
        for (const auto& [key, left] : count) ASSERT_EQ(left, 0) << what << ": " << key;
        for (std::size_t i = 1; i < table.size(); ++i) {
          ASSERT_FALSE(GoesAfter(table[i - 1], table[i])) << what << " at " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kirvo
