/*
 * Appends each name to the last chunk as length, bytes and a zero. The handle packs chunk index
 * and offset, which View in the header takes apart again.
 */
#include "archive/packed_names.hpp"

#include <algorithm>
#include <new>

namespace kirvo {

PackedNames::Handle PackedNames::Add(std::string_view name) {
  unsigned char length[4];
  std::size_t length_bytes = 0;
  // Lowest seven bits first: 300 becomes 0xAC, 0x02. The test follows the write, so an empty name
  // still gets its length byte, 0.
  for (std::size_t rest = name.size();; rest >>= 7) {
    length[length_bytes++] = static_cast<unsigned char>((rest & 0x7f) | (rest >= 0x80 ? 0x80 : 0));
    if (rest < 0x80) break;
  }
  const std::size_t need = length_bytes + name.size() + 1;
  if (need > kMostChunkBytes) throw std::bad_alloc();
  if (chunks_.empty() || capacity_ - used_ < need) {
    if (chunks_.size() == kMostChunks) throw std::bad_alloc();
    // Each chunk twice the one before, up to the most: as few chunks as a growing string
    // would have copies, without the copies.
    const std::size_t capacity =
        std::min(kMostChunkBytes, std::max({need, kFirstChunkBytes, 2 * capacity_}));
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(capacity));
    used_ = 0;
    capacity_ = capacity;
    bytes_ += capacity;
  }
  char* at = chunks_.back().get() + used_;
  at = std::copy(length, length + length_bytes, at);
  std::copy(name.begin(), name.end(), at);
  at[name.size()] = '\0';
  // Chunk 2, offset 5 gives 0x200005. used_ must still be the entry's start here, so it advances
  // only afterwards.
  const Handle handle =
      static_cast<Handle>(((chunks_.size() - 1) << kOffsetBits) | static_cast<Handle>(used_));
  used_ += need;
  return handle;
}

void PackedNames::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  used_ = 0;
  capacity_ = 0;
  bytes_ = 0;
}

}  // namespace kirvo
