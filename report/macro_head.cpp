#include "report/macro_head.hpp"

#include <algorithm>

namespace kirvo {
namespace {

constexpr std::size_t kProductOffset = 8;
constexpr std::size_t kTypeOffset = 9;
constexpr std::size_t kMajorVersionOffset = 10;
constexpr std::size_t kMinorVersionOffset = 11;
constexpr unsigned char kMacroType = 1;
// Low byte of the pointer to the document area, which follows the description directly.
constexpr std::size_t kEndOffset = 4;
// The byte that holds the offset of the description's first byte (the offset, not the
// description: the description itself starts wherever this byte points).
constexpr std::size_t kStartOffset = 32;

}  // namespace

bool HasWordPerfectSignature(const MacroHead& head) {
  return head[0] == 255 && head[1] == 'W' && head[2] == 'P' && head[3] == 'C';
}

bool IsMacro(const MacroHead& head) {
  return HasWordPerfectSignature(head) && head[kTypeOffset] == kMacroType;
}

MacroHeadFields HeadFieldsOf(const MacroHead& head) {
  return {head[kProductOffset], head[kTypeOffset], head[kMajorVersionOffset],
          head[kMinorVersionOffset]};
}

std::string MacroDescription(const MacroHead& head) {
  const int end = head[kEndOffset];
  const int start = head[kStartOffset];
  // The byte just before the document area is the description's terminating zero.
  const int length = end - start - 1;
  if (length < 1) return {};
  const auto first = static_cast<std::size_t>(start);
  // A start beyond the head has no byte here to say "empty", so it does not count as empty;
  // there is nothing inside the head to take from it either.
  if (first < HeadSize && head[first] == 0) return {};

  std::string description;
  const std::size_t stop = std::min(first + static_cast<std::size_t>(length), HeadSize);
  for (std::size_t at = first; at < stop && head[at] != 0; ++at) {
    description.push_back(static_cast<char>(head[at]));
  }
  return description;
}

HeadStretches MacroHeadStretches(std::span<const unsigned char> head) {
  HeadStretches kept;
  const auto keep = [&kept](std::size_t offset, std::size_t length) {
    kept.stretches[kept.count++] = {static_cast<std::uint8_t>(offset),
                                    static_cast<std::uint8_t>(length)};
  };
  if (head.size() != HeadSize) {
    keep(0, head.size());
    return kept;
  }
  MacroHead whole;
  std::copy(head.begin(), head.end(), whole.begin());
  if (!IsMacro(whole)) {
    keep(0, 4);
    keep(kTypeOffset, 1);
    return kept;
  }
  // The signature, the description's end and the fields that tell the macro's format apart.
  keep(0, kMinorVersionOffset + 1);
  keep(kStartOffset, 1);
  const int length = head[kEndOffset] - head[kStartOffset] - 1;
  const std::size_t first = head[kStartOffset];
  if (length < 1 || first >= HeadSize) return kept;
  const std::size_t stop = std::min(first + static_cast<std::size_t>(length), HeadSize);
  std::size_t end = first;
  while (end < stop && head[end] != 0) ++end;
  // The zero that ends it (or makes it empty) is looked at too.
  keep(first, std::min(end + 1, stop) - first);
  return kept;
}

}  // namespace kirvo
