// What a reader of file heads looks at: a head read ahead keeps only that much of itself, packed
// stretch by stretch (its offset, its length, its bytes), and reads as zero everywhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kirvo {

struct HeadStretch {
  std::uint8_t offset = 0;
  std::uint8_t length = 0;
};

inline constexpr std::size_t kMostHeadStretches = 6;

struct HeadStretches {
  std::array<HeadStretch, kMostHeadStretches> stretches{};
  std::size_t count = 0;
};

// The stretches of `head` (zero padded past what the file held) that its reader looks at.
using HeadStretchesOf = HeadStretches (*)(std::span<const unsigned char> head);

// The stretches of `head` that `stretches_of` names (all of its first `filled` bytes without
// one), each cut to the head, packed into the start of `into`; how many bytes they take, or
// nothing when they do not fit.
std::optional<std::size_t> PackHeadStretches(std::span<const unsigned char> head,
                                             std::size_t filled, HeadStretchesOf stretches_of,
                                             std::span<unsigned char> into);

// Fills `head` from packed stretches: their bytes where they fit, zero everywhere else.
void UnpackHeadStretches(std::span<const unsigned char> packed, std::span<unsigned char> head);

}  // namespace kirvo
