#include "archive/archive_format.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kirvo {
namespace {

struct RecordCase {
  std::string path;
  std::optional<std::string> dos_name;
  std::string description;
  std::string text;
  std::string json;
};

const RecordCase kRecords[] = {
    {"macros/envelope.wpm", "ENVELOPE.WPM", "Print an envelope",
     "macros/envelope.wpm: Print an envelope\n",
     R"({"path": "macros/envelope.wpm", "dos_name": "ENVELOPE.WPM", "description": "Print an envelope", "description_bytes": "UHJpbnQgYW4gZW52ZWxvcGU="})"
     "\n"},
    // An empty description; no DOS name.
    {"a.wpm", std::nullopt, "", "a.wpm: \n",
     R"({"path": "a.wpm", "dos_name": null, "description": "", "description_bytes": ""})"
     "\n"},
    // Code page 437 bytes: control bytes as their pictures, TAB kept, never a raw control.
    {"café.wpm", "CAF_~1.WPM", "Caf\x82\t\x1b[2J\x01\x7f\xff", "café.wpm: Café\t←[2J☺⌂\u00a0\n",
     R"({"path": "café.wpm", "dos_name": "CAF_~1.WPM", "description": "Café\t←[2J☺⌂)"
     "\u00a0"
     R"(", "description_bytes": "Q2FmggkbWzJKAX//"})"
     "\n"},
    // JSON escapes quotes and backslashes; text shows them as they are.
    {"say \"hi\"\\.wpm", "SAY_HI~1.WPM", "\"q\" \\", "say \"hi\"\\.wpm: \"q\" \\\n",
     R"({"path": "say \"hi\"\\.wpm", "dos_name": "SAY_HI~1.WPM", "description": "\"q\" \\", "description_bytes": "InEiIFw="})"
     "\n"},
    // A path with control bytes: quoted in text, escaped in JSON (valid UTF-8, no path_bytes).
    {"new\nline\x1b.wpm", "NEW_LI~1.WPM", "x", "$'new\\nline\\033.wpm': x\n",
     R"({"path": "new\nline\u001b.wpm", "dos_name": "NEW_LI~1.WPM", "description": "x", "description_bytes": "eA=="})"
     "\n"},
    // A path that is not UTF-8: quoted in text; in JSON U+FFFD for each stray byte, and the
    // bytes themselves.
    {"bad\xff\xc3.wpm", "BAD__~1.WPM", "x", "$'bad\\377\\303.wpm': x\n",
     "{\"path\": \"bad\xEF\xBF\xBD\xEF\xBF\xBD.wpm\", \"path_bytes\": \"YmFk/8Mud3Bt\", "
     "\"dos_name\": \"BAD__~1.WPM\", \"description\": \"x\", \"description_bytes\": \"eA==\"}\n"},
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
