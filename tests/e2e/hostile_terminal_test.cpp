// Bytes from files and command lines shown on a terminal: escape sequences and other control
// bytes come out as code page 437 glyphs, so no file can drive the terminal.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::Console;
using test::kHeading;
using test::kUsage;
using test::MacroFile;
using test::ProgramResult;
using test::ProgramRun;
using test::RunProgram;
using test::ScratchDirectory;
using test::Visible;

// Clear screen, set a title, colours, a CSI as its one-byte C1 form, bell, backspace, shift
// out and in, delete, NEL, DCS, OSC, and a reset.
const std::string kHostileDescription =
    "\x1b[2J\x1b]0;owned\x07\x1b[31mred\x1b[0m\x9b"
    "1m\x07\x08\x0e\x0f\x7f\x85\x90\x9d\x1b"
    "c\xc3";

// The same as glyphs, in UTF-8.
const std::string kHostileGlyphs =
    "←[2J←]0;owned•←[31mred←[0m¢"
    "1m•◘♫☼⌂àÉ¥←"
    "c├";

// The code points of UTF-8 text, or nothing when it is not valid UTF-8.
std::optional<std::vector<char32_t>> CodePoints(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80    ? 1
                         : byte >= 0xF0 ? 4
                         : byte >= 0xE0 ? 3
                         : byte >= 0xC0 ? 2
                                        : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

// Fails for every C0 control other than CR and LF, DEL and every C1 control.
void ExpectOnlyGlyphs(std::string_view shown, const std::string& context) {
  std::optional<std::vector<char32_t>> points = CodePoints(shown);
  ASSERT_TRUE(points.has_value()) << context << ": not UTF-8: " << Visible(shown);
  for (char32_t point : *points) {
    bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F);
    EXPECT_TRUE(!control || point == '\r' || point == '\n')
        << context << ": control U+" << std::hex << static_cast<unsigned>(point) << " in "
        << Visible(shown);
  }
}

std::string WithoutSequence(std::string text, std::string_view sequence) {
  for (std::size_t at; (at = text.find(sequence)) != std::string::npos;) {
    text.erase(at, sequence.size());
  }
  return text;
}

ProgramResult OnTerminal(const ScratchDirectory& directory, std::vector<std::string> arguments) {
  ProgramRun run;
  run.arguments = std::move(arguments);
  run.directory = directory.Path();
  run.console = Console::PseudoTerminal;
  return RunProgram(run);
}

TEST(HostileBytesOnATerminal, ADescriptionOfEscapeSequencesShowsAsGlyphs) {
  ScratchDirectory scratch;
  scratch.AddFile("EVIL.WPM", MacroFile(kHostileDescription));
  scratch.AddFile("esc\x1b[2J\x9b.wpm", MacroFile("named with escapes"));
  ProgramResult result = OnTerminal(scratch, {"*.wpm"});
  EXPECT_EQ(result.out, kHeading + "ESC__2~1 WPM    named with escapes\r\n" + "EVIL     WPM    " +
                            kHostileGlyphs + "\r\n\r\n")
      << Visible(result.out);
  EXPECT_EQ(result.status, 0);
  ExpectOnlyGlyphs(result.out, "listing");

  // Redirected, the same description passes unchanged: a printer or a file gets the bytes.
  ProgramResult redirected = test::RunKirvo(scratch.Path(), {"evil.wpm", "/s"});
  EXPECT_EQ(Visible(redirected.out),
            Visible("EVIL     WPM    " + kHostileDescription + "\r\n\r\n"));
}

TEST(HostileBytesOnATerminal, ASpecOfEscapeSequencesEchoesAsGlyphs) {
  ScratchDirectory scratch;
  ProgramResult result = OnTerminal(scratch, {"\x1b[2J\x9b\x07/*.wpm"});
  // The usage line has no line end of its own: on a terminal kirvo ends it.
  EXPECT_EQ(result.out, "Directory not found ←[2J¢•\\\r\n" + kUsage + "\r\n")
      << Visible(result.out);
  ExpectOnlyGlyphs(result.out, "search message");
}

TEST(HostileBytesOnATerminal, TheHelpScreenUsesOnlyItsOwnSequences) {
  ScratchDirectory scratch;
  ProgramResult result = OnTerminal(scratch, {"/?"});
  std::string rest = result.out;
  // Clearing the screen, reverse video for the banner, the terminal's own colours again.
  for (std::string_view own : {"\x1b[H", "\x1b[2J", "\x1b[0;30;47m", "\x1b[0m"}) {
    rest = WithoutSequence(rest, own);
  }
  EXPECT_EQ(rest.find('\x1b'), std::string::npos) << Visible(result.out);
  ExpectOnlyGlyphs(rest, "help screen");
  EXPECT_NE(rest.find("Tarnivel ── KIRVO.EXE 1.3 8/26/92"), std::string::npos);
}

}  // namespace
}  // namespace kirvo
