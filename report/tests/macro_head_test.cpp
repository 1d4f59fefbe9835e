/*
 * Checks how macros are recognised, how their description is cut out, and which bytes of a head
 * must be kept for both. Most heads are built in memory with a letter pattern that depends on the
 * offset, so the expected text can be computed from offsets alone; others come from files in the
 * test data. The last test compares full heads with copies reduced to their kept stretches, using
 * the functions under test on both sides.
 */
#include "report/macro_head.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::TestData;
using test::Visible;

// Bytes past HeadSize are dropped, and a shorter input leaves the rest at zero, the padding
// MacroHead promises for short files.
MacroHead HeadOf(std::string_view bytes) {
  MacroHead head{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), HeadSize), head.begin());
  return head;
}

// A macro head with start and end set and the description area filled with letters.
MacroHead MacroWith(unsigned char start, unsigned char end) {
  MacroHead head{};
  head[0] = 255;
  head[1] = 'W';
  head[2] = 'P';
  head[3] = 'C';
  head[4] = end;
  head[9] = 1;
  head[32] = start;
  // The fill begins at 33 because offset 32 holds the start byte. Neighbouring letters differ, so
  // a description taken one byte too early or too late shows up.
  for (std::size_t at = 33; at < HeadSize; ++at)
    head[at] = static_cast<unsigned char>('a' + at % 26);
  return head;
}

// Must use the same formula as MacroWith. It knows no head size, so a caller has to limit the
// count itself: from offset 100 only 28 bytes remain before 128.
std::string LettersAt(std::size_t first, std::size_t count) {
  std::string letters;
  for (std::size_t at = first; at < first + count; ++at)
    letters.push_back(static_cast<char>('a' + at % 26));
  return letters;
}

TEST(IsMacro, NeedsSignatureAndMacroType) {
  struct Case {
    const char* what;
    std::size_t offset;
    unsigned char value;
    bool macro;
  };
  const Case cases[] = {
      {"unchanged", 0, 255, true},
      {"document type", 9, 10, false},
      {"type zero", 9, 0, false},
      {"first byte not 255", 0, 'X', false},
      {"first byte 127", 0, 127, false},
      {"W lowercase", 1, 'w', false},
      {"P changed", 2, 'Q', false},
      {"C changed", 3, 'D', false},
      {"other header bytes are ignored", 8, 77, true},
  };
  for (const Case& c : cases) {
    MacroHead head = MacroWith(40, 50);
    // Each case overwrites one byte of a valid macro head, so a changed result can come only from
    // that byte. The "unchanged" case writes 255 over 255.
    head[c.offset] = c.value;
    EXPECT_EQ(IsMacro(head), c.macro) << c.what;
  }
  EXPECT_FALSE(IsMacro(MacroHead{})) << "all zero";
}

TEST(MacroDescription, CutsTheAreaBetweenStartAndEnd) {
  struct Case {
    const char* what;
    unsigned char start;
    unsigned char end;
    int zero_at;  // offset set to zero, or -1
    std::string expected;
  };
  // The length is end - start - 1: 40 and 43 give 2 bytes, offsets 40 and 41. For 100 and 200 it
  // is 99, but the head ends after 28 of them. A start of 128 or more passes the check for a zero
  // first byte and still yields nothing, as the copy stops at the head's end.
  const Case cases[] = {
      {"cut at a zero", 40, 90, 60, LettersAt(40, 20)},
      {"no zero: length bytes", 40, 90, -1, LettersAt(40, 49)},
      {"byte at end - 1 is never taken", 40, 43, -1, LettersAt(40, 2)},
      {"length one", 40, 42, -1, LettersAt(40, 1)},
      {"length zero", 40, 41, -1, ""},
      {"length negative", 40, 20, -1, ""},
      {"end equals start", 40, 40, -1, ""},
      {"first byte zero", 40, 90, 40, ""},
      {"area runs past the head", 100, 200, -1, LettersAt(100, 28)},
      {"area past the head, cut at a zero", 100, 200, 110, LettersAt(100, 10)},
      {"start beyond the head", 130, 200, -1, ""},
      {"start 128", 128, 255, -1, ""},
      {"start 255", 255, 0, -1, ""},
  };
  for (const Case& c : cases) {
    MacroHead head = MacroWith(c.start, c.end);
    if (c.zero_at >= 0) head[static_cast<std::size_t>(c.zero_at)] = 0;
    EXPECT_EQ(MacroDescription(head), c.expected) << c.what;
  }
}

TEST(MacroDescription, PassesEveryByteUnchanged) {
  // Start 40 and end 48 give 48 - 40 - 1 = 7 bytes, offsets 40 to 46. The eighth byte copied below
  // lands at 47 and is replaced by a letter, so the cut there comes from the length and not from a
  // zero.
  MacroHead head = MacroWith(40, 48);
  const std::string bytes = "\x1b\x01\x7f\xfc\r\n\xff\t";
  std::copy(bytes.begin(), bytes.end(), head.begin() + 40);
  head[47] = 'x';
  EXPECT_EQ(Visible(MacroDescription(head)), Visible(bytes.substr(0, 7)));
}

TEST(MacroDescription, ShortFileReadsAsZeroPadded) {
  // 20 bytes with the signature: start reads as offset 0, so the signature is the description.
  std::string bytes = "\xffWPC\x10xxxx\x01mmmmmmmmmm";
  // Guards the literal: a hex escape takes in every hex digit that follows it, so an edit could
  // silently change the size and shift the offsets.
  ASSERT_EQ(bytes.size(), 20u);
  MacroHead head = HeadOf(bytes);
  ASSERT_TRUE(IsMacro(head));
  // The end byte at offset 4 is 0x10, or 16, and offset 32 lies in the padding and reads 0, so the
  // length is 16 - 0 - 1 = 15. A zero at offset 7 then cuts it to 7 bytes.
  EXPECT_EQ(Visible(MacroDescription(head)), Visible(bytes.substr(0, 15)));
  head[7] = 0;
  EXPECT_EQ(Visible(MacroDescription(head)), Visible(bytes.substr(0, 7)));
}

// Files written by a real macro compiler, with the results its README lists.
TEST(MacroDescription, RealCompilerFiles) {
  struct Case {
    const char* file;
    bool macro;
    std::string description;
  };
  // In the Brief.EDM text the literal is split after \xDF because the next letter, e, is a hex
  // digit and would join the escape.
  const Case cases[] = {
      {"MEMO.WPM", true, "Memo"},
      {"envelope.wpm", true, "Print a No. 10 envelope from the address"},
      {"Blank.wpm", true, ""},
      {"Brief.EDM", true,
       "Brief an M\xFCller: Gr\xFC\xDF"
       "e aus K\xF6ln"},
      {"LongDesc.wpm", true,
       "Insert the standard closing paragraph, the sender's full name, title and company, then "
       "print"},
      {"SIGNOFF", true, "Sign-off: Yours sincerely"},
      {"Wrap.Wpm", true, "----+----1----+----2----+----3----+----4----"},
      {"WRAPNONE.WPM", true, ""},
      {"SHORT.WPM", true, "\xFFWPC)"},
      {"LETTER.DOC", false, ""},
      {"Report.wpm", false, ""},
      {"NOTES.WP", false, ""},
      {"README.md", false, ""},
      {"memo.mac", false, ""},
  };
  for (const Case& c : cases) {
    MacroHead head = HeadOf(TestData(std::string("real/") + c.file));
    ASSERT_EQ(IsMacro(head), c.macro) << c.file;
    // For other files the bytes at the description offsets carry no such meaning, so nothing is
    // expected of them.
    if (c.macro) {
      EXPECT_EQ(Visible(MacroDescription(head)), Visible(c.description)) << c.file;
    }
  }
}

// A head read ahead keeps only the stretches MacroHeadStretches names: whatever the head, the
// rest zeroed must change neither what is a macro, nor its description and fields, nor what a
// file passed over is said to be.
MacroHead KeptOnly(const MacroHead& head) {
  // Starting from zeros makes a forgotten byte visible: if the readers depend on one that no
  // stretch names, they see 0 in its place.
  MacroHead kept{};
  const HeadStretches stretches = MacroHeadStretches(head);
  for (std::size_t i = 0; i < stretches.count; ++i) {
    const HeadStretch stretch = stretches.stretches[i];
    EXPECT_LE(stretch.offset + stretch.length, HeadSize);
    std::copy_n(head.begin() + stretch.offset, stretch.length, kept.begin() + stretch.offset);
  }
  return kept;
}

TEST(MacroHeadStretches, KeepEverythingTheMacroAndItsDescriptionAreReadFrom) {
  std::vector<MacroHead> heads = {MacroHead{}, HeadOf("\xffWPC\x10xxxx\x01mmmmmmmmmm")};
  for (const std::size_t offset : {0u, 1u, 3u, 4u, 8u, 9u, 10u, 11u, 32u}) {
    heads.push_back(MacroWith(40, 50));
    // XOR with a nonzero value is sure to change the byte. At offset 4 it turns end 50 into 104,
    // which lengthens the description; at offset 32 it turns start 40 into 114, beyond the end,
    // which empties it; at 0, 1, 3 or 9 the head stops being a macro.
    heads.back()[offset] ^= 0x5a;
  }
  // The values crowd the borders: start 32 makes the start byte itself the first character, and
  // 127 and 128 lie on either side of the head's end. Many pairs have an end at or below the
  // start.
  const unsigned char starts[] = {0, 5, 32, 33, 40, 100, 127, 128, 200, 255};
  const unsigned char ends[] = {0, 20, 34, 40, 41, 42, 43, 90, 128, 200, 255};
  for (const unsigned char start : starts) {
    for (const unsigned char end : ends) {
      heads.push_back(MacroWith(start, end));
      for (const std::size_t zero : {33u, 40u, 41u, 60u, 110u, 127u}) {
        heads.push_back(MacroWith(start, end));
        heads.back()[zero] = 0;
      }
    }
  }
  for (const char* file : {"MEMO.WPM", "envelope.wpm", "Blank.wpm", "LongDesc.wpm", "SHORT.WPM",
                           "WRAPNONE.WPM", "LETTER.DOC", "Report.wpm"}) {
    heads.push_back(HeadOf(TestData(std::string("real/") + file)));
  }
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const MacroHead kept = KeptOnly(heads[i]);
    // Asserted, because the macro-only checks below need both heads to agree on this.
    ASSERT_EQ(IsMacro(kept), IsMacro(heads[i])) << i;
    EXPECT_EQ(HasWordPerfectSignature(kept), HasWordPerfectSignature(heads[i])) << i;
    // Compared for every head, since the type is kept for non-macros too; the other fields are
    // kept only for macros.
    EXPECT_EQ(HeadFieldsOf(kept).file_type, HeadFieldsOf(heads[i]).file_type) << i;
    if (IsMacro(heads[i])) {
      EXPECT_EQ(Visible(MacroDescription(kept)), Visible(MacroDescription(heads[i]))) << i;
      const MacroHeadFields fields = HeadFieldsOf(heads[i]);
      const MacroHeadFields kept_fields = HeadFieldsOf(kept);
      EXPECT_EQ(kept_fields.product, fields.product) << i;
      EXPECT_EQ(kept_fields.major_version, fields.major_version) << i;
      EXPECT_EQ(kept_fields.minor_version, fields.minor_version) << i;
    }
  }
}

}  // namespace
}  // namespace kirvo
