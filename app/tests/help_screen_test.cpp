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
  std::string banner = "Tarnivel \xC4\xC4 KIRVO.EXE 1.3 8/26/92";
  banner.resize(80, ' ');
  const std::string expected =
      banner +
      "\r\n"
      "Extracts macro descriptions from various WordPerfect products.  Creates a list\r\n"
      "of sorted filenames followed by their descriptions.  Output is sent to the\r\n"
      "screen, but can also be redirected to a file or printer.\r\n"
      "\r\n"
      "KIRVO [drive:\\][path\\]filename.ext [/h] [/s]\r\n"
      "  /h  output for HP printers\r\n"
      "  /s  suppress header\r\n"
      "\r\n"
      "Examples:\r\n"
      "  Output to the screen:         KIRVO c:\\wp51\\macros\\*.wpm\r\n"
      "  One screen at a time:         KIRVO c:\\wp51\\macros\\*.wpm | MORE\r\n"
      "  Display only one macro:       KIRVO c:\\wp51\\macros\\envelope.wpm\r\n"
      "  Macros that start with \"m\":   KIRVO c:\\wp51\\macros\\m*.wpm\r\n"
      "  Output to a file:             KIRVO c:\\wp51\\macros\\*.wpm > filename\r\n"
      "  Append output to a file:      KIRVO c:\\wp51\\macros\\*.wpm >> filename\r\n"
      "  Output to an HP printer:      KIRVO c:\\wp51\\macros\\*.wpm /h > lpt2\r\n"
      "  Display Editor macros:        KIRVO c:\\office30\\macros\\*.edm\r\n"
      "  Display all macros:           KIRVO c:\\data\\wpmacros\\*.*\r\n";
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
    std::size_t line_start = bytes.rfind('\n', at) + 1;
    EXPECT_EQ(at - line_start, 32u);
    ++examples;
  }
  EXPECT_EQ(examples, 9);
}

}  // namespace
}  // namespace kirvo
