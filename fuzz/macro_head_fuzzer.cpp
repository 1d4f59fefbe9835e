// Any bytes as the start of a file: the head the report would read (a short file padded with
// zero bytes), put through the macro test and the description rules, and on into the Linux
// listing's records, with the bytes after the head as the file's path: every record is one
// line, the JSON one an object that a strict reader takes and that gives back the path and the
// description's bytes; and its report line as a terminal shows it in code page 437.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_format.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/json_check.hpp"
#include "report/macro_head.hpp"
#include "text/cp437.hpp"
#include "text/quote.hpp"

namespace {

void CheckRecords(std::string_view path, std::string_view description) {
  using kirvo::fuzz::Require;
  const std::string dos_name = "NAME~1.WPM";
  const std::optional<std::string_view> dos_names[] = {std::nullopt, dos_name};
  for (const std::optional<std::string_view>& dos : dos_names) {
    const std::string json = kirvo::JsonRecord({path, dos, description});
    Require(!json.empty() && json.back() == '\n', "a JSON record ends its line");
    Require(json.find('\n') == json.size() - 1, "a JSON record is one line");
    const auto members =
        kirvo::fuzz::JsonObjectReader::Read(std::string_view(json).substr(0, json.size() - 1));
    Require(members.has_value(), "a JSON record is a valid JSON object");
    const auto member = [&](const char* name) -> const std::optional<std::string>* {
      const auto found = members->find(name);
      return found == members->end() ? nullptr : &found->second;
    };
    const bool utf8 = kirvo::IsValidUtf8(path);
    Require(members->size() == (utf8 ? 10u : 11u), "a JSON record has its members, no others");
    const auto* shown_path = member("path");
    Require(shown_path != nullptr && shown_path->has_value(), "a JSON record has a path");
    if (utf8) {
      Require(**shown_path == path, "a UTF-8 path comes back as it is");
    } else {
      const auto* bytes = member("path_bytes");
      Require(bytes != nullptr && bytes->has_value() &&
                  kirvo::fuzz::DecodedBase64(**bytes) == std::string(path),
              "path_bytes gives back the path");
    }
    const auto* name = member("dos_name");
    Require(name != nullptr && (dos ? *name == std::string(*dos) : !name->has_value()),
            "dos_name is the name given, or null");
    const auto* shown = member("description");
    Require(shown != nullptr && shown->has_value() && **shown == kirvo::Cp437Text(description),
            "description is the description as the text shows it");
    const auto* raw = member("description_bytes");
    Require(raw != nullptr && raw->has_value() &&
                kirvo::fuzz::DecodedBase64(**raw) == std::string(description),
            "description_bytes gives back the description's bytes");
  }

  const std::string text = kirvo::TextRecord({path, std::nullopt, description});
  Require(kirvo::IsValidUtf8(text), "a text record is valid UTF-8");
  Require(text.back() == '\n' && text.find('\n') == text.size() - 1, "a text record is one line");
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    Require(c == '\t' || (c >= 0x20 && c != 0x7f), "a text record holds no control byte but TAB");
  }
}

// Decodes UTF-8 strictly (shortest forms, no surrogates, at most U+10FFFF); nothing when the
// bytes are not UTF-8.
std::optional<std::vector<char32_t>> DecodedUtf8(std::string_view bytes) {
  std::vector<char32_t> decoded;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || i + length > bytes.size()) return std::nullopt;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
    decoded.push_back(c);
    i += length;
  }
  return decoded;
}

// What a terminal shows of the report line: every byte one character, none of them a control
// character but CR and LF, so that no description can drive the terminal.
void CheckTerminalLine(std::string_view line) {
  using kirvo::fuzz::Require;
  // The pieces StandardOutput writes to a terminal.
  std::string shown;
  kirvo::ForTerminal(line, [&shown](std::string_view piece) { shown.append(piece); });
  const std::optional<std::vector<char32_t>> decoded = DecodedUtf8(shown);
  Require(decoded.has_value(), "a terminal gets valid UTF-8");
  Require(decoded->size() == line.size(), "each byte is one character on a terminal");
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char32_t c = (*decoded)[i];
    if (line[i] == '\r' || line[i] == '\n') {
      Require(c == static_cast<unsigned char>(line[i]), "CR and LF act as line ends");
      continue;
    }
    Require(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0),
            "no byte reaches a terminal as a control character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kirvo::fuzz::Require;
  kirvo::MacroHead head{};
  std::copy_n(data, std::min(size, head.size()), head.begin());

  const bool signature = head[0] == 0xFF && head[1] == 'W' && head[2] == 'P' && head[3] == 'C';
  Require(kirvo::IsMacro(head) == (signature && head[9] == 1),
          "a macro is the signature with file type 1");

  // Asked of every head, macro or not: it must stay inside the 128 bytes either way.
  const std::string description = kirvo::MacroDescription(head);
  const std::size_t start = head[32];
  const int end = head[4];
  const int length = end - static_cast<int>(start) - 1;
  Require(description.size() <= kirvo::HeadSize - 1, "a description has at most 127 bytes");
  Require(description.find('\0') == std::string::npos, "a description holds no zero byte");
  if (size > head.size()) {
    CheckRecords(
        std::string_view(reinterpret_cast<const char*>(data) + head.size(), size - head.size()),
        description);
  } else {
    CheckRecords("macros/envelope.wpm", description);
  }

  // Whatever the bytes: the report line as a terminal shows it.
  CheckTerminalLine("MEMO     WPM    " + description + "\r\n");
  CheckTerminalLine(std::string_view(reinterpret_cast<const char*>(data), size));

  const bool has_one = length >= 1 && start < kirvo::HeadSize && head[start] != 0;
  Require(description.empty() != has_one, "a description exists exactly when the area has one");
  if (description.empty()) return 0;

  const std::size_t limit = std::min<std::size_t>(kirvo::HeadSize, start + length);
  Require(start + description.size() <= limit, "a description lies within its area and the head");
  auto same = [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; };
  Require(std::equal(description.begin(), description.end(), head.begin() + start, same),
          "a description is the head's bytes from its start offset");
  const std::size_t stop = start + description.size();
  Require(stop == limit || head[stop] == 0, "a description ends at its area's end or a zero byte");
  return 0;
}
