#include "dos/command_tail.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kirvo {
namespace {

struct WordCase {
  std::string argument;
  std::string word;
};

class DosWordFromArgument : public testing::TestWithParam<WordCase> {};

TEST_P(DosWordFromArgument, MapsOneArgument) {
  EXPECT_EQ(kirvo::DosWordFromArgument(GetParam().argument), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DosWordFromArgument,
    testing::Values(
        // Help in the Linux habit.
        WordCase{"--help", "/?"}, WordCase{"/?", "/?"},
        // Switch words stay as they are.
        WordCase{"/h", "/h"}, WordCase{"/s", "/s"}, WordCase{"/hs", "/hs"}, WordCase{"/x", "/x"},
        WordCase{"/h/s", "/h/s"}, WordCase{"/H/?", "/H/?"},
        // Plain DOS words, with or without backslashes.
        WordCase{"*.wpm", "*.wpm"}, WordCase{"c:\\wp51\\macros\\*.wpm", "c:\\wp51\\macros\\*.wpm"},
        WordCase{"", ""}, WordCase{"-h", "-h"},
        // Linux paths take backslashes.
        WordCase{"/home/ann/wp/*.wpm", "\\home\\ann\\wp\\*.wpm"},
        WordCase{"macros/*.wpm", "macros\\*.wpm"}, WordCase{"./*.wpm", ".\\*.wpm"},
        WordCase{"/h.wpm", "\\h.wpm"}, WordCase{"/*.wpm", "\\*.wpm"},
        // A shell-expanded name never reads as a switch.
        WordCase{"macros/hello.wpm", "macros\\hello.wpm"},
        WordCase{"macros/sales/*.wpm", "macros\\sales\\*.wpm"},
        // A one-letter name in a plain directory is a path, not a switch.
        WordCase{"macros/h", "macros\\h"},
        // Switches glued to a name part stay switches.
        WordCase{"*.wpm/h", "*.wpm/h"}, WordCase{"memo.wpm/s/h", "memo.wpm/s/h"},
        WordCase{"dir/memo.wpm/s", "dir\\memo.wpm/s"}, WordCase{"dir/m?/h", "dir\\m?/h"},
        WordCase{"sub/*/h", "sub\\*/h"}));

TEST(CommandTailFromArguments, JoinsWordsWithSingleBlanks) {
  EXPECT_EQ(CommandTailFromArguments(std::vector<std::string_view>{}), "");
  EXPECT_EQ(CommandTailFromArguments({"/srv/macros/*.wpm", "/h"}), "\\srv\\macros\\*.wpm /h");
  EXPECT_EQ(CommandTailFromArguments({"/h", "*.wpm"}), "/h *.wpm");
  EXPECT_EQ(CommandTailFromArguments({"a b", "", "c"}), "a b  c");
  const char* argv[] = {"kirvo", "sub/*.wpm", "--help"};
  EXPECT_EQ(CommandTailFromArguments(3, argv), "sub\\*.wpm /?");
}

}  // namespace
}  // namespace kirvo
