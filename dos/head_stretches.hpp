// What a reader of file heads looks at: the drive keeps only that much of each head it reads
// ahead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// The stretches of `head` (zero padded past what the file held) that its reader looks at; a head
// read ahead reads as zero everywhere else.
using HeadStretchesOf = HeadStretches (*)(std::span<const unsigned char> head);

}  // namespace kirvo
