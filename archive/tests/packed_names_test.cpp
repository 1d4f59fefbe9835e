#include "archive/packed_names.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace kirvo {
namespace {

// Names of every length a directory entry has (and any byte, for the DOS names' tests), enough
// of them to fill many chunks: each reads back whole as it was added, at the place it was first
// found (the head readers are handed those pointers while more names are added), and the handles
// grow.
TEST(PackedNames, KeepsEveryNameWhereItWasAdded) {
  std::mt19937 random(24);
  PackedNames names;
  std::vector<std::string> added;
  std::vector<PackedNames::Handle> handles;
  std::vector<const char*> places;
  for (std::size_t i = 0; i < 40000; ++i) {
    const std::size_t length = i < 256 ? i : random() % 256;
    std::string name(length, '\0');
    for (char& c : name) c = static_cast<char>(random() % 256);  // a zero byte now and then
    handles.push_back(names.Add(name));
    places.push_back(names.At(handles.back()));
    added.push_back(std::move(name));
    if (i > 0) {
      ASSERT_GT(handles[i], handles[i - 1]) << i;
    }
  }
  ASSERT_GT(names.Bytes(), std::size_t{1} << 20);  // more than one of the biggest chunks
  for (std::size_t i = 0; i < added.size(); ++i) {
    ASSERT_EQ(names.View(handles[i]), added[i]) << i;
    ASSERT_EQ(names.At(handles[i]), places[i]) << i;
  }
  names.Clear();
  EXPECT_TRUE(names.Empty());
  EXPECT_EQ(names.Bytes(), 0U);
  EXPECT_EQ(names.View(names.Add("after")), "after");
}

// A few names take one small chunk: a directory of the walk's stack with a subdirectory or two
// costs a few dozen bytes.
TEST(PackedNames, FewNamesTakeLittleRoom) {
  PackedNames names;
  names.Add("d");
  names.Add("s");
  EXPECT_LE(names.Bytes(), 16U);
}

TEST(PackedNames, RefusesANameNoChunkHolds) {
  PackedNames names;
  EXPECT_THROW(names.Add(std::string(std::size_t{1} << 20, 'x')), std::bad_alloc);
  EXPECT_EQ(names.View(names.Add(std::string(1000000, 'x'))).size(), 1000000U);
}

}  // namespace
}  // namespace kirvo
