// The help screen, redirected and on a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::Visible;

TEST(HelpScreen, RedirectedItIsThePlainBytes) {
  test::ScratchDirectory dir;
  const std::string expected = test::TestData("help-screen.txt");
  for (std::vector<std::string> arguments : {std::vector<std::string>{},
                                             {"   "},
                                             {"/?"},
                                             {"-?"},
                                             {"*.wpm", "/?"},
                                             {"*.wpm/?"},
                                             {"/h", "/?"}}) {
    test::ProgramResult result = test::RunKirvo(dir.Path(), arguments);
    EXPECT_EQ(result.out, expected) << Visible(result.out);
    EXPECT_EQ(result.status, 0);
  }
}

TEST(HelpScreen, OnATerminalItClearsTheScreenAndShowsTheBannerInReverseVideo) {
  test::ScratchDirectory dir;
  test::ProgramRun run;
  run.directory = dir.Path();
  run.console = test::Console::PseudoTerminal;
  test::ProgramResult result = test::RunProgram(run);
  std::string banner = "Tarnivel ── KIRVO.EXE 1.3 8/26/92";
  // The banner takes 33 columns, so 47 blanks fill the 80. Its size() would be 37, as each of the
  // two line characters is three bytes in UTF-8, and would leave the fill four short.
  banner.append(80 - 33, ' ');
  // The colours are reset only after the line end, so the reset opens the second line.
  const std::string start = "\x1b[H\x1b[2J\x1b[0;30;47m" + banner + "\r\n\x1b[0m";
  EXPECT_EQ(result.out.substr(0, start.size()), start) << Visible(result.out);
  // The rest is the plain help text; all of it is ASCII.
  std::string rest = test::TestData("help-screen.txt");
  // The first line goes, line end included, because the terminal shows the banner in its place.
  rest.erase(0, rest.find("\r\n") + 2);
  EXPECT_EQ(result.out.substr(start.size()), rest) << Visible(result.out);
  EXPECT_EQ(result.status, 0);
}

// `--help` is the usage of both listings in the GNU form, Linux bytes on standard output, also
// among other words and after the listing's options; `-h` is the same alone.
TEST(LinuxHelp, IsTheUsageOfBothListingsOnStandardOutput) {
  test::ScratchDirectory dir;
  const std::string expected = test::TestData("linux-help.txt");
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--help"},
                                             {"-h"},
                                             {"nodir/*.wpm", "--help"},
                                             {"-r", "--help"},
                                             {"--json", "-rh"},
                                             {"tree", "--json", "-?"},
                                             {"--json", "--version", "--help"}}) {
    test::ProgramResult result = test::RunKirvo(dir.Path(), arguments);
    EXPECT_EQ(result.out, expected) << Visible(result.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
  // Every line fits a terminal of 80 columns; the last names the DOS help screen.
  std::size_t start = 0;
  for (std::size_t end; (end = expected.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80U) << expected.substr(start, end - start);
  }
  EXPECT_TRUE(expected.ends_with("kirvo /?\n"));
}

}  // namespace
}  // namespace kirvo
