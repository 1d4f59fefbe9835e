/*
 * Checks exact quoted output and UTF-8 validation with tables of byte strings, covering both
 * quoting forms.
 */
#include "text/quote.hpp"

#include <gtest/gtest.h>

namespace kirvo {
namespace {

struct QuoteCase {
  std::string text;
  std::string quoted;
};

TEST(QuotedForDiagnostic, QuotesAndEscapesForTheShell) {
  // The CSI input is split into two literals because a hex escape takes every hex digit after it,
  // and the '2' would join \x9b.
  const QuoteCase cases[] = {
      {"memo.wpm", "'memo.wpm'"},
      {"My Macros/*.wpm", "'My Macros/*.wpm'"},
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"caf\xc3\xa9.wpm", "'caf\xc3\xa9.wpm'"},
      {"\x1b]0;x\a", "$'\\033]0;x\\a'"},
      {"a\nb\tc", "$'a\\nb\\tc'"},
      {"bad\xff.wpm", "$'bad\\377.wpm'"},
      {"it's\n", "$'it\\'s\\n'"},
      {"back\\slash\x7f", "$'back\\\\slash\\177'"},
      {"caf\xc3\xa9\x01", "$'caf\xc3\xa9\\001'"},
      // C1 controls written in UTF-8, CSI among them; the letter after them is U+00A0 and up.
      {"a\xc2\x9b"
       "2Jb.wpm",
       "$'a\\302\\2332Jb.wpm'"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "$'\\302\\200\\302\\237\xc2\xa0'"},
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(QuotedForDiagnostic(c.text), c.quoted) << c.quoted;
}

TEST(IsValidUtf8, RefusesWhatNoEncoderWrites) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("\xe2\x94\x80\xf0\x9f\x98\x80"));
  // In order: a lead byte never allowed, an overlong form, the surrogate U+D800, 0x110000 just
  // past the limit, a cut-off sequence, a lone continuation byte and another impossible lead.
  const std::string invalid[] = {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                 "\xc3",     "\x80",         "\xfe"};
  for (const std::string& text : invalid) EXPECT_FALSE(IsValidUtf8(text)) << text;
}

}  // namespace
}  // namespace kirvo
