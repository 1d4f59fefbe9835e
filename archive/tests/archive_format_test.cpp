#include "archive/archive_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dos/console.hpp"

namespace kirvo {
namespace {

struct RecordCase {
  std::string path;
  std::optional<std::string> dos_name;
  std::string description;
  std::string text;
  std::string json;
};

// What a record made of path, DOS name and description alone ends with: the file's and the
// head's fields at zero, written where the closing brace was.
const std::string kDefaults =
    R"(, "size": 0, "modified": "1970-01-01T00:00:00Z", "product": 0, "file_type": 0, )"
    R"("major_version": 0, "minor_version": 0})";

const RecordCase kRecords[] = {
    {"macros/envelope.wpm", "ENVELOPE.WPM", "Print an envelope",
     "macros/envelope.wpm: Print an envelope\n",
     R"({"path": "macros/envelope.wpm", "dos_name": "ENVELOPE.WPM", "description": "Print an envelope", "description_bytes": "UHJpbnQgYW4gZW52ZWxvcGU=")" +
         kDefaults + "\n"},
    // An empty description; no DOS name.
    {"a.wpm", std::nullopt, "", "a.wpm: \n",
     R"({"path": "a.wpm", "dos_name": null, "description": "", "description_bytes": "")" +
         kDefaults + "\n"},
    // Code page 437 bytes: control bytes as their pictures, TAB kept, never a raw control.
    {"café.wpm", "CAF_~1.WPM", "Caf\x82\t\x1b[2J\x01\x7f\xff", "café.wpm: Café\t←[2J☺⌂\u00a0\n",
     R"({"path": "café.wpm", "dos_name": "CAF_~1.WPM", "description": "Café\t←[2J☺⌂)"
     "\u00a0"
     R"(", "description_bytes": "Q2FmggkbWzJKAX//")" +
         kDefaults + "\n"},
    // JSON escapes quotes and backslashes; text shows them as they are.
    {"say \"hi\"\\.wpm", "SAY_HI~1.WPM", "\"q\" \\", "say \"hi\"\\.wpm: \"q\" \\\n",
     R"({"path": "say \"hi\"\\.wpm", "dos_name": "SAY_HI~1.WPM", "description": "\"q\" \\", "description_bytes": "InEiIFw=")" +
         kDefaults + "\n"},
    // A path with control bytes: quoted in text, escaped in JSON (valid UTF-8, no path_bytes).
    {"new\nline\x1b.wpm", "NEW_LI~1.WPM", "x", "$'new\\nline\\033.wpm': x\n",
     R"({"path": "new\nline\u001b.wpm", "dos_name": "NEW_LI~1.WPM", "description": "x", "description_bytes": "eA==")" +
         kDefaults + "\n"},
    // A path that is not UTF-8: quoted in text; in JSON U+FFFD for each stray byte, and the
    // bytes themselves.
    {"bad\xff\xc3.wpm", "BAD__~1.WPM", "x", "$'bad\\377\\303.wpm': x\n",
     "{\"path\": \"bad\xEF\xBF\xBD\xEF\xBF\xBD.wpm\", \"path_bytes\": \"YmFk/8Mud3Bt\", "
     "\"dos_name\": \"BAD__~1.WPM\", \"description\": \"x\", \"description_bytes\": \"eA==\"" +
         kDefaults + "\n"},
};

TEST(TextRecord, IsPathColonDescriptionInUtf8) {
  for (const RecordCase& c : kRecords) {
    EXPECT_EQ(TextRecord({c.path, c.dos_name, c.description}), c.text) << c.path;
  }
}

TEST(JsonRecord, IsOneObjectWithEveryField) {
  for (const RecordCase& c : kRecords) {
    EXPECT_EQ(JsonRecord({c.path, c.dos_name, c.description}), c.json) << c.path;
  }
}

TEST(JsonRecord, HoldsTheFilesAndTheHeadsFields) {
  const ArchiveRecord record{"m.wpm", "M.WPM", "x", 4096, 1798104600, {1, 1, 5, 2}};
  EXPECT_EQ(JsonRecord(record),
            R"({"path": "m.wpm", "dos_name": "M.WPM", "description": "x", )"
            R"("description_bytes": "eA==", "size": 4096, "modified": "2026-12-24T09:30:00Z", )"
            R"("product": 1, "file_type": 1, "major_version": 5, "minor_version": 2})"
            "\n");
}

TEST(Rfc3339Utc, WritesWholeSecondsInUtcWithinTheYearsItCanWrite) {
  const std::pair<std::int64_t, std::optional<std::string>> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951'825'600, "2000-02-29T12:00:00Z"},
      {253'402'300'799, "9999-12-31T23:59:59Z"},
      {-62'167'219'200, "0000-01-01T00:00:00Z"},
      // Years RFC 3339 cannot write.
      {253'402'300'800, std::nullopt},
      {-62'167'219'201, std::nullopt},
      {std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(Rfc3339Utc(seconds), text) << seconds;
}

// Options and a code page, a raw description, and whether the macro is listed and how.
struct FormCase {
  std::pair<RecordOptions, CodePage> options;
  std::string path;
  std::string description;
  std::string record;  // empty: not listed
};

std::pair<RecordOptions, CodePage> Matching(std::vector<std::string> patterns,
                                            PatternSyntax syntax = PatternSyntax::Extended,
                                            LetterCase letters = LetterCase::Exact,
                                            CodePage code_page = CodePage::Cp437) {
  RecordOptions options;
  options.patterns = std::move(patterns);
  options.syntax = syntax;
  options.letters = letters;
  return {options, code_page};
}

std::pair<RecordOptions, CodePage> Naming(RecordContent content, PathEnd end) {
  RecordOptions options;
  options.content = content;
  options.path_end = end;
  return {options, CodePage::Cp437};
}

std::variant<RecordForm, std::string> Prepared(const std::pair<RecordOptions, CodePage>& options) {
  HostResult<CodePageGlyphs> glyphs = GlyphsOfCodePage(options.second);
  EXPECT_TRUE(glyphs.Ok()) << glyphs.Error();
  return RecordForm::Prepare(options.first, glyphs.Ok() ? glyphs.Value() : CodePageGlyphs());
}

const FormCase kForms[] = {
    // Paths alone, or a NUL after the path's own bytes, which are never quoted then.
    {Naming(RecordContent::PathOnly, PathEnd::Separator), "a/b.wpm", "x", "a/b.wpm\n"},
    {Naming(RecordContent::PathOnly, PathEnd::Separator), "new\nline.wpm", "x",
     "$'new\\nline.wpm'\n"},
    {Naming(RecordContent::PathOnly, PathEnd::Null), "bad\xff\n.wpm", "x",
     std::string("bad\xff\n.wpm\0", 10)},
    {Naming(RecordContent::PathAndDescription, PathEnd::Null), "m.wpm", "Caf\x82",
     std::string("m.wpm\0Café\n", 12)},
    // Extended expressions, any of several, on the description as the text shows it: its
    // characters, not its bytes, and never the path.
    {Matching({"^Print .* envelope$"}), "a.wpm", "Print an envelope", "a.wpm: Print an envelope\n"},
    {Matching({"envelope"}), "envelope.wpm", "Memo", ""},
    {Matching({"x", "Memo|Letter"}), "m.wpm", "Letter", "m.wpm: Letter\n"},
    {Matching({"x\nLetter"}), "m.wpm", "Letter", "m.wpm: Letter\n"},
    {Matching({"^Caf.$"}), "m.wpm", "Caf\x82", "m.wpm: Café\n"},
    {Matching({"←"}), "m.wpm", "\x1b[2J", "m.wpm: ←[2J\n"},
    {Matching({""}), "m.wpm", "", "m.wpm: \n"},
    // Letters' case, ASCII and beyond.
    {Matching({"ENVELOPE"}), "a.wpm", "envelope", ""},
    {Matching({"ENVELOPE"}, PatternSyntax::Extended, LetterCase::Ignored), "a.wpm", "envelope",
     "a.wpm: envelope\n"},
    {Matching({"MÜLLER"}, PatternSyntax::Fixed, LetterCase::Ignored), "a.wpm", "M\x81ller",
     "a.wpm: Müller\n"},
    // Fixed strings: every character stands for itself.
    {Matching({"a.b"}, PatternSyntax::Fixed), "m.wpm", "axb", ""},
    {Matching({"(1+1)*[2]|\\$"}, PatternSyntax::Fixed), "m.wpm", "(1+1)*[2]|\\$",
     "m.wpm: (1+1)*[2]|\\$\n"},
    // Code pages: the upper half is the page's, the control pictures are every page's.
    {Matching({"São"}, PatternSyntax::Fixed, LetterCase::Exact, CodePage::Cp850), "m.wpm",
     "S\xC6o \x01", "m.wpm: São ☺\n"},
    {Matching({"São"}, PatternSyntax::Fixed, LetterCase::Exact, CodePage::Cp437), "m.wpm", "S\xC6o",
     ""},
    {Matching({}, PatternSyntax::Extended, LetterCase::Exact, CodePage::Cp852), "m.wpm", "\x88\xA5",
     "m.wpm: łą\n"},
    {Matching({}, PatternSyntax::Extended, LetterCase::Exact, CodePage::Cp1252), "m.wpm",
     "Gr\xFC\xDF"
     "e \x80\x81",
     "m.wpm: Grüße €\xEF\xBF\xBD\n"},  // 0x81 is undefined in 1252
};

TEST(RecordForm, ListsTheMacrosItsPatternsMatchInTheFormAsked) {
  for (const FormCase& c : kForms) {
    std::variant<RecordForm, std::string> prepared = Prepared(c.options);
    ASSERT_TRUE(std::holds_alternative<RecordForm>(prepared)) << c.record;
    const RecordForm& form = std::get<RecordForm>(prepared);
    const bool listed = form.Keeps(c.description);
    EXPECT_EQ(listed, !c.record.empty()) << c.path << " " << c.description;
    if (listed) {
      EXPECT_EQ(form.Record({c.path, std::nullopt, c.description}), c.record);
    }
  }
}

TEST(RecordForm, RefusesAPatternThatDoesNotCompileWithTheLibrarysReason) {
  for (const PatternSyntax syntax : {PatternSyntax::Extended, PatternSyntax::Fixed}) {
    std::variant<RecordForm, std::string> prepared = Prepared(Matching({"ok", "a\n[x"}, syntax));
    if (syntax == PatternSyntax::Fixed) {
      EXPECT_TRUE(std::holds_alternative<RecordForm>(prepared));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(prepared));
    EXPECT_EQ(std::get<std::string>(prepared),
              "invalid pattern '[x': Unmatched [, [^, [:, [., or [=");
  }
}

TEST(Base64, PadsTheLastGroup) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\xff\xfe\x00", 3), "//4A"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(Base64(bytes), encoded) << encoded;
}

TEST(JsonString, EscapesWhatJsonRequiresAndReplacesWhatIsNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {std::string("\x00\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},  // U+2028 is valid inside a JSON string
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate: 3 stray bytes
      {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xf0\x9f\x98", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut short
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << json;
}

}  // namespace
}  // namespace kirvo
