/*
 * Compares the help screen with a stored text byte for byte and checks the column of its examples,
 * so a change of wording needs the same change in help-screen.txt.
 */
#include "app/help_screen.hpp"

#include <gtest/gtest.h>

#include "app/run_driver.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

TEST(ShowHelp, WritesBannerAndEighteenLinesExactly) {
  CapturedOutput captured;
  OutputWriter out(captured);
  ShowHelp(StartRun(), out);
  const std::string expected = test::TestData("help-screen.txt");
  EXPECT_EQ(captured.Bytes(), expected) << test::Visible(captured.Bytes());
  // Reverse video for the banner, the normal colours after it.
  EXPECT_EQ(captured.Effects(), "[colours 0 on 7][colours 7 on 0]");
}

TEST(ShowHelp, ExampleCommandsStartInColumn33) {
  CapturedOutput captured;
  OutputWriter out(captured);
  ShowHelp(StartRun(), out);
  const std::string& bytes = captured.Bytes();
  int examples = 0;
  for (std::size_t at = 0; (at = bytes.find("KIRVO c:", at)) != std::string::npos; ++at) {
    // On the first line rfind finds nothing and gives npos, and adding 1 wraps that to 0, the
    // start of the text.
    std::size_t line_start = bytes.rfind('\n', at) + 1;
    // Columns count from 1, so 32 characters in front put the command in column 33.
    EXPECT_EQ(at - line_start, 32u);
    ++examples;
  }
  EXPECT_EQ(examples, 9);
}

}  // namespace
}  // namespace kirvo
