/*
 * Checks the conversion of a code page's upper half to UTF-8, and pattern matching by regular
 * expression and by glob. Each test is a table or a few fixed bytes run against expected answers.
 * Non-ASCII samples such as "ü" take two bytes in UTF-8, so matching by bytes instead of
 * characters would give a different answer.
 */
#include "host/text_services.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "text/cp437.hpp"

namespace kirvo {
namespace {

// The program's own table of code page 437 and the C library's conversion agree on every byte
// of the upper half: the other code pages come from the same conversion.
TEST(UpperHalfInUtf8, AgreesWithTheProgramsOwnCodePage437) {
  const HostResult<std::array<std::string, 128>> upper = UpperHalfInUtf8("IBM437");
  ASSERT_TRUE(upper.Ok()) << upper.Error();
  for (std::size_t i = 0; i < 128; ++i) {
    // Entry i stands for byte 128 + i, which is also the number a failure prints.
    EXPECT_EQ(upper.Value()[i], Cp437Glyph(static_cast<unsigned char>(128 + i))) << 128 + i;
  }
}

TEST(UpperHalfInUtf8, LeavesUndefinedBytesEmptyAndRefusesAnUnknownSet) {
  const HostResult<std::array<std::string, 128>> cp1252 = UpperHalfInUtf8("CP1252");
  ASSERT_TRUE(cp1252.Ok());
  EXPECT_EQ(cp1252.Value()[0x80 - 128], "€");
  // A byte the set does not define gives an empty string, and the call as a whole still succeeds.
  EXPECT_EQ(cp1252.Value()[0x81 - 128], "");
  EXPECT_EQ(cp1252.Value()[0xFC - 128], "ü");
  const HostResult<std::array<std::string, 128>> unknown = UpperHalfInUtf8("NO-SUCH-SET");
  ASSERT_FALSE(unknown.Ok());
  EXPECT_EQ(unknown.Error(), EINVAL);
}

struct RegexCase {
  std::string pattern;
  LetterCase letters;
  std::string text;
  bool matches;
};

TEST(HostRegex, MatchesCharactersOfUtf8WhateverTheLocale) {
  // A pattern may match anywhere in the text unless anchored: "memo|letter" finds its match inside
  // "a letter".
  const RegexCase cases[] = {
      {"^M.ller$", LetterCase::Exact, "Müller", true},  // one character, two bytes
      {"^M..ller$", LetterCase::Exact, "Müller", false},
      {"MÜLLER", LetterCase::Ignored, "Müller", true},
      {"MÜLLER", LetterCase::Exact, "Müller", false},
      {"[[:alpha:]]{6}", LetterCase::Exact, "Müller", true},
      {"memo|letter", LetterCase::Exact, "a letter", true},
      {"(ab)+c", LetterCase::Exact, "xababc", true},
      {"", LetterCase::Exact, "", true},
  };
  for (const RegexCase& c : cases) {
    std::variant<HostRegex, std::string> compiled = HostRegex::Compile(c.pattern, c.letters);
    // Compile gives either the regex or a reason; asserted first, since std::get throws on the
    // other alternative.
    ASSERT_TRUE(std::holds_alternative<HostRegex>(compiled)) << c.pattern;
    EXPECT_EQ(std::get<HostRegex>(compiled).Matches(c.text), c.matches) << c.pattern;
  }
}

TEST(HostRegex, GivesTheLibrarysReasonForAPatternItCannotCompile) {
  // The reasons are glibc's own wording, compared whole, so another C library could fail here.
  const std::pair<std::string, std::string> cases[] = {
      {"a(b", "Unmatched ( or \\("},
      {"x{2,1}", "Invalid content of \\{\\}"},
      {"[[:nope:]]", "Invalid character class name"},
  };
  for (const auto& [pattern, reason] : cases) {
    std::variant<HostRegex, std::string> compiled = HostRegex::Compile(pattern, LetterCase::Exact);
    ASSERT_TRUE(std::holds_alternative<std::string>(compiled)) << pattern;
    EXPECT_EQ(std::get<std::string>(compiled), reason);
  }
}

TEST(HostGlob, MatchesAsFnmatchWithoutFlagsInUtf8) {
  // Unlike the regex cases, a glob has to cover the whole name: "old*" refuses "bold". A backslash
  // takes the next character literally, so the pattern \* matches "*" and not "a".
  const std::tuple<std::string, std::string, bool> cases[] = {
      {".*", ".git", true},  // a leading dot is a character like any other
      {"*", ".git", true},    {"old*", "older", true}, {"old*", "bold", false},
      {"b?d", "bäd", true},  // one character, two bytes
      {"[a-c]x", "bx", true}, {"\\*", "*", true},      {"\\*", "a", false},
  };
  for (const auto& [pattern, name, matches] : cases) {
    EXPECT_EQ(HostGlob(pattern).Matches(name), matches) << pattern << " " << name;
  }
}

}  // namespace
}  // namespace kirvo
