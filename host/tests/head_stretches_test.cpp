// Packing the stretches of a head its reader looks at, and spreading them out again.
#include "host/head_stretches.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kirvo {
namespace {

std::span<const unsigned char> Bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Ignores the head it is handed and names the same four stretches each time. In a 16-byte head
// {10, 9} would run to byte 18, so only 6 of its 9 bytes remain.
HeadStretches Some(std::span<const unsigned char>) {
  HeadStretches kept;
  kept.stretches[0] = {2, 3};   // "cde"
  kept.stretches[1] = {7, 0};   // nothing
  kept.stretches[2] = {10, 9};  // cut to the head: "klmnop"
  kept.stretches[3] = {30, 4};  // wholly past the head
  kept.count = 4;
  return kept;
}

TEST(PackHeadStretches, KeepsWhatTheReaderLooksAtAndReadsAsZeroElsewhere) {
  const std::string head = "abcdefghijklmnop";
  struct Case {
    const char* what;
    HeadStretchesOf stretches;
    std::size_t filled;
    std::size_t room;
    std::size_t unpacked_size;
    std::optional<std::string> unpacked;  // nothing: it does not fit
  };
  const std::string z(1, '\0');
  // The two room cases pin the packed size: a stretch that keeps bytes costs 2 more than its
  // length, so 13 bytes are enough and 12 are not. The empty stretch and the one past the head
  // take no room.
  const Case cases[] = {
      {"all the file filled", nullptr, 16, 64, 16, head},
      {"a shorter file, zero padded", nullptr, 5, 64, 8, "abcde" + z + z + z},
      {"stretches", Some, 16, 64, 16, z + z + "cde" + std::string(5, '\0') + "klmnop"},
      {"stretches into a shorter head", Some, 16, 64, 12,
       z + z + "cde" + std::string(5, '\0') + "kl"},
      {"just room enough", Some, 16, 2 + 3 + 2 + 6, 16,
       z + z + "cde" + std::string(5, '\0') + "klmnop"},
      {"one byte short", Some, 16, 2 + 3 + 2 + 5, 16, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> packed(c.room, 0xEE);
    const std::optional<std::size_t> size =
        PackHeadStretches(Bytes(head), c.filled, c.stretches, packed);
    // Once this holds, a size implies an expected text, so `*c.unpacked` below is never read
    // empty.
    ASSERT_EQ(size.has_value(), c.unpacked.has_value()) << c.what;
    if (!size) continue;
    // Filled with 'X' so that a byte the unpacking leaves unwritten, zeros included, fails the
    // comparison.
    std::string unpacked(c.unpacked_size, 'X');
    UnpackHeadStretches(
        std::span(packed.data(), *size),
        std::span(reinterpret_cast<unsigned char*>(unpacked.data()), unpacked.size()));
    EXPECT_EQ(unpacked, *c.unpacked) << c.what;
  }
}

}  // namespace
}  // namespace kirvo
