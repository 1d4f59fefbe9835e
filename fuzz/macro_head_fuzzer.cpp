// Any bytes as the start of a file: the head the report would read (a short file padded with
// zero bytes), put through the macro test and the description rules, and its report line as a
// terminal shows it in code page 437.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/console.hpp"
#include "fuzz/fuzz_check.hpp"
#include "report/macro_head.hpp"

namespace {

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
  const std::string shown = kirvo::Cp437ToTerminal(line);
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

  const bool has_one = length >= 1 && start < kirvo::HeadSize && head[start] != 0;
  Require(description.empty() != has_one, "a description exists exactly when the area has one");
  // Whatever the bytes: the report line as a terminal shows it.
  CheckTerminalLine("MEMO     WPM    " + description + "\r\n");
  CheckTerminalLine(std::string_view(reinterpret_cast<const char*>(data), size));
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
