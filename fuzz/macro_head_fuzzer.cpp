// Any bytes as the start of a file: the head the report would read (a short file padded with
// zero bytes), put through the macro test and the description rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "report/macro_head.hpp"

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
