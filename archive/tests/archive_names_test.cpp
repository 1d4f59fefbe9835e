#include "archive/archive_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

constexpr std::array<DosExtension, 2> kMacroExtensions = {DosExtension{'W', 'P', 'M'},
                                                          DosExtension{'E', 'D', 'M'}};

// The names one directory gives, with the entries of other extensions left out (aliases never
// cross extensions): the same as naming the whole directory at once.
TEST(ArchiveDosNames, AreTheNamesOfTheWholeDirectory) {
  std::mt19937 random(18);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> directory = test::RandomHostNames(random, 300);
    // Some of each kept extension, twins and aliases among them.
    for (const char* name : {"MEMO.WPM", "Memo.wpm", "memo.wpm", "Letter to Anna.wpm", "brief.EDM",
                             "x.wpmx", "y.wpm.bak", "MEMO~1.WPM"}) {
      if (std::find(directory.begin(), directory.end(), name) == directory.end()) {
        directory.emplace_back(name);
      }
    }
    const std::vector<std::string> whole = test::DottedDosNames(directory);
    ArchiveDosNames names(kMacroExtensions);
    for (const std::string& name : directory) {
      if (names.Keeps(name)) names.Add(name);
    }
    for (std::size_t i = 0; i < directory.size(); ++i) {
      const std::optional<std::string> dos_name = names.DosNameOf(directory[i]);
      if (!names.Keeps(directory[i])) {
        EXPECT_FALSE(dos_name) << test::Visible(directory[i]);
      } else {
        EXPECT_EQ(dos_name.value_or(""), whole[i]) << test::Visible(directory[i]);
      }
    }
  }
}

TEST(ArchiveDosNames, KnowsOnlyTheNamesAdded) {
  ArchiveDosNames names(kMacroExtensions);
  names.Add("memo.wpm");
  EXPECT_EQ(names.DosNameOf("memo.wpm"), "MEMO.WPM");
  EXPECT_EQ(names.DosNameOf("other.wpm"), std::nullopt);
  // Added after the first naming: the extension is named again, as the set has changed.
  names.Add("MEMO.WPM");
  EXPECT_EQ(names.DosNameOf("MEMO.WPM"), "MEMO.WPM");
  EXPECT_EQ(names.DosNameOf("memo.wpm"), "MEMO~1.WPM");
}

}  // namespace
}  // namespace kirvo
