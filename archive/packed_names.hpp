// Names packed in chunks that never move, each zero-terminated and known by a 32-bit handle:
// a name costs its bytes, a zero and a byte for its length (for most), and filling the chunks never
// holds two copies of what was added, as a string does while it grows. For the names of one
// directory while it is read and sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kirvo {

class PackedNames {
 public:
  using Handle = std::uint32_t;

  // Its handle, greater than the handle of every name added before. Throws std::bad_alloc
  // beyond what handles reach (4 GiB of names).
  Handle Add(std::string_view name);
  // Zero-terminated; stays where it is until Clear.
  const char* At(Handle handle) const { return View(handle).data(); }
  // The whole name, a zero byte in it too.
  std::string_view View(Handle handle) const {
    // Each name is preceded by its length, seven bits to a byte, the last byte below 0x80.
    const auto* at = reinterpret_cast<const unsigned char*>(chunks_[handle >> kOffsetBits].get() +
                                                            (handle & kOffsetMask));
    std::size_t length = 0;
    unsigned shift = 0;
    while (*at >= 0x80) {
      length |= static_cast<std::size_t>(*at++ & 0x7f) << shift;
      shift += 7;
    }
    length |= static_cast<std::size_t>(*at++) << shift;
    return {reinterpret_cast<const char*>(at), length};
  }
  void Clear();
  bool Empty() const { return chunks_.empty(); }
  // The room the chunks take.
  std::size_t Bytes() const { return bytes_; }

 private:
  // A chunk holds at most 1 MiB; the first ones are small, so that a directory of a few names
  // takes a few dozen bytes.
  static constexpr unsigned kOffsetBits = 20;
  static constexpr Handle kOffsetMask = (Handle{1} << kOffsetBits) - 1;
  static constexpr std::size_t kMostChunkBytes = std::size_t{1} << kOffsetBits;
  static constexpr std::size_t kMostChunks = std::size_t{1} << (32 - kOffsetBits);
  static constexpr std::size_t kFirstChunkBytes = 16;

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0;      // of the last chunk
  std::size_t capacity_ = 0;  // of the last chunk
  std::size_t bytes_ = 0;
};

}  // namespace kirvo
