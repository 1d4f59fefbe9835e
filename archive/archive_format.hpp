// The records of the Linux listing: one line of text, or one JSON object, per macro; which
// macros are listed, and in which code page their descriptions are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/text_services.hpp"
#include "report/macro_head.hpp"
#include "text/code_page.hpp"

namespace kirvo {

enum class ArchiveFormat { Text, Json };

// One listed macro: its host path as the listing names it, its DOS name where the DOS listing
// would give it one, the description's raw bytes, and for JSON what else tells it apart.
struct ArchiveRecord {
  std::string_view path;
  std::optional<std::string_view> dos_name;
  std::string_view description;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // since the epoch
  MacroHeadFields head{};
};

// `PATH: DESCRIPTION` and a line end. A path that holds control bytes or is not valid UTF-8 is
// quoted as diagnostics quote names; the description's bytes are shown as their characters in
// `glyphs` (code page 437 unless given), TAB as it is.
std::string TextRecord(const ArchiveRecord& record, const CodePageGlyphs& glyphs = {});

// One JSON object and a line end: path, path_bytes (base64, only for a path that is not valid
// UTF-8), dos_name (null where there is none), description (as the text record shows it),
// description_bytes (base64 of the raw bytes), size, modified (RFC 3339 in UTC, whole seconds;
// null outside the years 0000-9999), product, file_type, major_version and minor_version.
std::string JsonRecord(const ArchiveRecord& record, const CodePageGlyphs& glyphs = {});

// Description bytes as `glyphs` show them, in UTF-8, TAB kept; never a control byte else.
std::string DescriptionText(std::string_view bytes, const CodePageGlyphs& glyphs);
// The same in code page 437.
std::string Cp437Text(std::string_view bytes);

// Seconds since the epoch as RFC 3339 in UTC (`2026-12-24T09:30:00Z`); nothing outside the
// years 0000 to 9999, which RFC 3339 cannot write.
std::optional<std::string> Rfc3339Utc(std::int64_t seconds);

// A JSON string, quotes included: UTF-8 text escaped where JSON requires it; a byte that is not
// part of valid UTF-8 becomes U+FFFD.
std::string JsonString(std::string_view text);

// Standard base64 (RFC 4648), padded.
std::string Base64(std::string_view bytes);

// What a text record holds: the path and the description, or the path alone (`-l`).
enum class RecordContent { PathAndDescription, PathOnly };
// What follows the path in a text record: `: ` (or the line end) with the path quoted where it
// needs it, or a NUL with the path's own bytes (`-Z`).
enum class PathEnd { Separator, Null };
enum class PatternSyntax { Extended, Fixed };

// The record options of the command line.
struct RecordOptions {
  ArchiveFormat format = ArchiveFormat::Text;
  RecordContent content = RecordContent::PathAndDescription;
  PathEnd path_end = PathEnd::Separator;
  // A macro is listed when its description, as the text shows it, matches any of them; no
  // patterns, every macro. A pattern with line ends is one pattern per line, as grep's.
  std::vector<std::string> patterns;
  PatternSyntax syntax = PatternSyntax::Extended;
  LetterCase letters = LetterCase::Exact;
};

// The records as the options ask for them, ready to be made on any thread.
class RecordForm {
 public:
  // Every macro, in text, code page 437.
  RecordForm() = default;

  // The form, with the descriptions shown in `glyphs`; or, for a pattern that does not compile,
  // the message for standard error (with the C library's reason).
  static std::variant<RecordForm, std::string> Prepare(const RecordOptions& options,
                                                       CodePageGlyphs glyphs);

  bool Json() const { return format_ == ArchiveFormat::Json; }
  // Whether a macro with this raw description is listed.
  bool Keeps(std::string_view description) const;
  // Its record.
  std::string Record(const ArchiveRecord& record) const;

 private:
  ArchiveFormat format_ = ArchiveFormat::Text;
  RecordContent content_ = RecordContent::PathAndDescription;
  PathEnd path_end_ = PathEnd::Separator;
  CodePageGlyphs glyphs_;
  std::vector<HostRegex> patterns_;
};

}  // namespace kirvo
