/*
 * Packs chosen parts of a file head back to back with no end mark, so unpacking relies on being
 * given exactly the packed size that packing returned.
 */
#include "host/head_stretches.hpp"

#include <algorithm>

namespace kirvo {

std::optional<std::size_t> PackHeadStretches(std::span<const unsigned char> head,
                                             std::size_t filled, HeadStretchesOf stretches_of,
                                             std::span<unsigned char> into) {
  HeadStretches keep;
  if (stretches_of != nullptr) {
    keep = stretches_of(head);
  } else {
    // Without the cap, a `filled` of 256 would wrap to a length of 0.
    keep.stretches[0] = {0, static_cast<std::uint8_t>(std::min<std::size_t>(filled, 255))};
    keep.count = 1;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < keep.count && i < kMostHeadStretches; ++i) {
    const HeadStretch stretch = keep.stretches[i];
    // With a 128-byte head, offset 120 and length 20 end at 128: 8 bytes kept, 10 used in `into`.
    const std::size_t end = std::min<std::size_t>(stretch.offset + stretch.length, head.size());
    if (stretch.offset >= end) continue;
    const std::size_t length = end - stretch.offset;
    // `at` never passes `into.size()`, so the subtraction cannot wrap.
    if (into.size() - at < 2 + length) return std::nullopt;
    into[at] = stretch.offset;
    into[at + 1] = static_cast<unsigned char>(length);
    std::copy_n(head.begin() + stretch.offset, length, into.begin() + at + 2);
    at += 2 + length;
  }
  return at;
}

void UnpackHeadStretches(std::span<const unsigned char> packed, std::span<unsigned char> head) {
  std::fill(head.begin(), head.end(), 0);
  for (std::size_t at = 0; at + 2 <= packed.size();) {
    const std::size_t offset = packed[at];
    // A record cut short yields only the bytes present.
    const std::size_t length = std::min<std::size_t>(packed[at + 1], packed.size() - at - 2);
    at += 2;
    for (std::size_t i = 0; i < length && offset + i < head.size(); ++i) {
      head[offset + i] = packed[at + i];
    }
    // Skips the whole record, including bytes that fell outside `head`.
    at += length;
  }
}

}  // namespace kirvo
