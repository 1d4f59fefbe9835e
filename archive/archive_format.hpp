// The records of the Linux listing: one line of text, or one JSON object, per macro.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kirvo {

enum class ArchiveFormat { Text, Json };

// One listed macro: its host path as the listing names it, its DOS name where the DOS listing
// would give it one, and the description's raw bytes.
struct ArchiveRecord {
  std::string_view path;
  std::optional<std::string_view> dos_name;
  std::string_view description;
};

// `PATH: DESCRIPTION` and a line end. A path that holds control bytes or is not valid UTF-8 is
// quoted as diagnostics quote names; the description's bytes are shown as their code page 437
// characters (control bytes as their pictures), TAB as it is.
std::string TextRecord(const ArchiveRecord& record);

// One JSON object and a line end: path, path_bytes (base64, only for a path that is not valid
// UTF-8), dos_name (null where there is none), description (as the text record shows it) and
// description_bytes (base64 of the raw bytes).
std::string JsonRecord(const ArchiveRecord& record);

// Description bytes as code page 437 characters in UTF-8, TAB kept; never a control byte else.
std::string Cp437Text(std::string_view bytes);

// A JSON string, quotes included: UTF-8 text escaped where JSON requires it; a byte that is not
// part of valid UTF-8 becomes U+FFFD.
std::string JsonString(std::string_view text);

// Standard base64 (RFC 4648), padded.
std::string Base64(std::string_view bytes);

}  // namespace kirvo
