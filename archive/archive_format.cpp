/*
 * Turns a macro's record into a line of text or a JSON object, and decides whether it is listed.
 * RecordForm::Prepare compiles the options once; after that Keeps tests a raw description and
 * Record writes the line. Record does not filter, so the caller asks Keeps first. Matching and
 * both outputs convert the description with DescriptionText, so a pattern is tried on the same
 * characters that are printed.
 */
#include "archive/archive_format.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "text/quote.hpp"

namespace kirvo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendJsonEscape(std::string& out, unsigned char c) {
  constexpr std::string_view kHex = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      return;
  }
}

std::string ShownPath(std::string_view path) {
  return NeedsEscaping(path) ? QuotedForDiagnostic(path) : std::string(path);
}

// A fixed string as an extended regular expression that matches just it.
std::string AsExtendedPattern(std::string_view fixed) {
  std::string pattern;
  for (char c : fixed) {
    // A backslash goes before each special character, so `a.b*` becomes `a\.b\*` and fixed strings
    // go through the same compile step and case option as expressions.
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) {
      pattern.push_back('\\');
    }
    pattern.push_back(c);
  }
  return pattern;
}

// The patterns of one option, one per line, as grep reads them.
std::vector<std::string> PatternLines(const std::string& patterns) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = patterns.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(patterns.substr(start, end - start));
  }
  // What follows the last line end counts even when empty: "a\nb\n" gives a, b and an empty
  // pattern, and an empty option gives one empty pattern, so the result is never empty.
  lines.push_back(patterns.substr(start));
  return lines;
}

}  // namespace

std::string DescriptionText(std::string_view bytes, const CodePageGlyphs& glyphs) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    // Tested before the lookup, or a TAB would be replaced by its glyph like any other byte.
    if (c == '\t') {
      text.push_back(c);
    } else {
      text.append(glyphs.Of(static_cast<unsigned char>(c)));
    }
  }
  return text;
}

std::string Cp437Text(std::string_view bytes) {
  return DescriptionText(bytes, CodePageGlyphs());
}

std::optional<std::string> Rfc3339Utc(std::int64_t seconds_since_epoch) {
  using namespace std::chrono;
  // 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
  if (seconds_since_epoch < -62'167'219'200 || seconds_since_epoch > 253'402'300'799) {
    // The bounds keep the year at four digits, so the text is always 20 characters and fits the
    // buffer with its closing zero.
    return std::nullopt;
  }
  const sys_seconds at{seconds(seconds_since_epoch)};
  // Rounds down, not toward zero, so times before 1970 come out right: -1 gives 1969-12-31 and
  // 86,399 seconds, 23:59:59.
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const int y = static_cast<int>(date.year());
  const hh_mm_ss<seconds> time(at - day);
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", y,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return std::string(text.data());
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t sequence = Utf8SequenceAt(text, at);
    if (sequence == 0) {
      // Replaces one byte and tries again at the next, so the bytes FF FE become two replacement
      // characters and the valid text after them is kept.
      out.append(kReplacement);
      ++at;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[at]);
    if (sequence == 1 && (c < 0x20 || c == '"' || c == '\\')) {
      AppendJsonEscape(out, c);
    } else {
      out.append(text.substr(at, sequence));
    }
    at += sequence;
  }
  out.push_back('"');
  return out;
}

std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    // Zero-filled, so a short last group has zero bits where bytes are lacking. The single byte M
    // (0x4D) gives 0x4D0000, indexes 19 and 16, then two pads: TQ==.
    std::array<unsigned char, 3> group{};
    for (std::size_t i = 0; i < 3 && i < left; ++i)
      group[i] = static_cast<unsigned char>(bytes[at + i]);
    const unsigned value = group[0] << 16 | group[1] << 8 | group[2];
    out.push_back(kBase64[value >> 18 & 63]);
    out.push_back(kBase64[value >> 12 & 63]);
    out.push_back(left > 1 ? kBase64[value >> 6 & 63] : '=');
    out.push_back(left > 2 ? kBase64[value & 63] : '=');
  }
  return out;
}

std::string TextRecord(const ArchiveRecord& record, const CodePageGlyphs& glyphs) {
  std::string line = ShownPath(record.path);
  line += ": ";
  line += DescriptionText(record.description, glyphs);
  line.push_back('\n');
  return line;
}

std::string JsonRecord(const ArchiveRecord& record, const CodePageGlyphs& glyphs) {
  std::string line = "{\"path\": " + JsonString(record.path);
  // JsonString loses the bytes it replaces, so this is how a reader gets the real path back.
  // Base64 has no quote or backslash and needs no escaping.
  if (!IsValidUtf8(record.path)) line += ", \"path_bytes\": \"" + Base64(record.path) + "\"";
  line += ", \"dos_name\": ";
  line += record.dos_name ? JsonString(*record.dos_name) : std::string("null");
  line += ", \"description\": " + JsonString(DescriptionText(record.description, glyphs));
  line += ", \"description_bytes\": \"" + Base64(record.description) + "\"";
  line += ", \"size\": " + std::to_string(record.size);
  const std::optional<std::string> modified = Rfc3339Utc(record.modified_seconds);
  line += ", \"modified\": " + (modified ? JsonString(*modified) : std::string("null"));
  line += ", \"product\": " + std::to_string(record.head.product);
  line += ", \"file_type\": " + std::to_string(record.head.file_type);
  line += ", \"major_version\": " + std::to_string(record.head.major_version);
  line += ", \"minor_version\": " + std::to_string(record.head.minor_version) + "}\n";
  return line;
}

std::variant<RecordForm, std::string> RecordForm::Prepare(const RecordOptions& options,
                                                          CodePageGlyphs glyphs) {
  RecordForm form;
  form.format_ = options.format;
  form.content_ = options.content;
  form.path_end_ = options.path_end;
  form.glyphs_ = std::move(glyphs);
  for (const std::string& option : options.patterns) {
    for (const std::string& line : PatternLines(option)) {
      std::variant<HostRegex, std::string> compiled = HostRegex::Compile(
          options.syntax == PatternSyntax::Fixed ? AsExtendedPattern(line) : line, options.letters);
      if (std::string* error = std::get_if<std::string>(&compiled)) {
        // The first bad line ends the work and the half-built form is dropped. The message quotes
        // the line as given, not its escaped form.
        return "invalid pattern " + QuotedForDiagnostic(line) + ": " + *error;
      }
      form.patterns_.push_back(std::move(std::get<HostRegex>(compiled)));
    }
  }
  return form;
}

bool RecordForm::Keeps(std::string_view description) const {
  // Also saves converting the description when there is nothing to match.
  if (patterns_.empty()) return true;
  const std::string shown = DescriptionText(description, glyphs_);
  for (const HostRegex& pattern : patterns_) {
    if (pattern.Matches(shown)) return true;
  }
  return false;
}

std::string RecordForm::Record(const ArchiveRecord& record) const {
  if (Json()) return JsonRecord(record, glyphs_);
  if (path_end_ == PathEnd::Separator && content_ == RecordContent::PathAndDescription) {
    return TextRecord(record, glyphs_);
  }
  // Ended by a NUL, which no path can contain, the raw bytes are unambiguous and need no quoting.
  std::string line = path_end_ == PathEnd::Null ? std::string(record.path) : ShownPath(record.path);
  if (content_ == RecordContent::PathOnly) {
    line.push_back(path_end_ == PathEnd::Null ? '\0' : '\n');
    return line;
  }
  // Only PathEnd::Null with a description gets this far: path, NUL, description, line end.
  line.push_back('\0');
  line += DescriptionText(record.description, glyphs_);
  line.push_back('\n');
  return line;
}

}  // namespace kirvo
