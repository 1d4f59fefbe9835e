/*
 * Writes the DOS tool's help screen and the one-line version message. The help starts with a
 * fixed-width banner in swapped colours, then goes on in the run's normal ones, so the run state
 * must already hold its colours and usage line.
 */
#include "app/help_screen.hpp"

#include <string>

namespace kirvo {
namespace {

constexpr int kBannerWidth = 80;
constexpr char kBoxLine = '\xC4';  // code page 437 horizontal line

// The text is 33 bytes, so the resize adds 47 blanks and the reversed bar fills all 80 columns.
// Each box line is a single byte, which keeps bytes and columns equal; text longer than 80 would
// be cut.
std::string Banner() {
  std::string banner = "Tarnivel ";
  banner += kBoxLine;
  banner += kBoxLine;
  banner += " KIRVO.EXE 1.3 8/26/92";
  banner.resize(kBannerWidth, ' ');
  return banner;
}

}  // namespace

void ShowHelp(const RunState& run, OutputWriter& out) {
  out.SetColours(run.Background, run.Foreground);
  out.WriteLine(Banner());
  // Back to the normal order, or the rest of the help would be reversed too.
  out.SetColours(run.Foreground, run.Background);
  out.WriteLine("Extracts macro descriptions from various WordPerfect products.  Creates a list");
  out.WriteLine("of sorted filenames followed by their descriptions.  Output is sent to the");
  out.WriteLine("screen, but can also be redirected to a file or printer.");
  out.WriteLine();
  out.WriteLine(run.UsageLine);
  out.WriteLine("  /h  output for HP printers");
  out.WriteLine("  /s  suppress header");
  out.WriteLine();
  out.WriteLine("Examples:");
  out.WriteLine("  Output to the screen:         KIRVO c:\\wp51\\macros\\*.wpm");
  out.WriteLine("  One screen at a time:         KIRVO c:\\wp51\\macros\\*.wpm | MORE");
  out.WriteLine("  Display only one macro:       KIRVO c:\\wp51\\macros\\envelope.wpm");
  out.WriteLine(std::string("  Macros that start with ") + '"' + "m" + '"' +
                ":   KIRVO c:\\wp51\\macros\\m*.wpm");
  out.WriteLine("  Output to a file:             KIRVO c:\\wp51\\macros\\*.wpm > filename");
  out.WriteLine("  Append output to a file:      KIRVO c:\\wp51\\macros\\*.wpm >> filename");
  out.WriteLine("  Output to an HP printer:      KIRVO c:\\wp51\\macros\\*.wpm /h > lpt2");
  out.WriteLine("  Display Editor macros:        KIRVO c:\\office30\\macros\\*.edm");
  out.WriteLine("  Display all macros:           KIRVO c:\\data\\wpmacros\\*.*");
}

void ShowVersion(OutputWriter& out) {
  // The line end is written out here instead of left to WriteLine.
  out.Write(std::string("kirvo ") + KIRVO_VERSION + "\n");
}

}  // namespace kirvo
