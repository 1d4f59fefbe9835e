#include "archive/directory_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace kirvo {
namespace {

std::vector<std::string> Names(const SubdirectoryNames& names) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.Size(); ++i) out.emplace_back(names.At(i));
  return out;
}

// Sorted by their bytes, whether they end up in one block (a few short names) or stay in
// chunks (many, or long ones): each reads back whole and zero-terminated.
TEST(SubdirectoryNames, SortsByBytesInEitherForm) {
  const std::vector<std::vector<std::string>> cases = {
      {"s", "d"},
      {"b", "", "a", "\xff", "A", "a.b", "a"},
      {std::string(200, 'z'), std::string(60, 'y')},  // more than one block holds
  };
  for (const std::vector<std::string>& given : cases) {
    SubdirectoryNames names;
    for (const std::string& name : given) names.Add(name);
    names.Sort();
    std::vector<std::string> expected = given;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(names), expected) << given.size();
  }
  SubdirectoryNames many;
  std::vector<std::string> expected;
  for (int i = 5000; i-- > 0;) {
    expected.push_back("dir" + std::to_string(i));
    many.Add(expected.back());
  }
  many.Sort();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(many), expected);
}

// The path of a directory below the top, rebuilt from the records above it.
TEST(DirectoryRecord, PathIsRebuiltFromTheRecordsAbove) {
  DirectoryRecord top;
  top.subdirectories.Add("b");
  top.subdirectories.Add("a");
  top.subdirectories.Sort();
  DirectoryRecord middle;
  middle.up = &top;
  middle.place = 1;  // "b"
  middle.subdirectories.Add("c");
  middle.subdirectories.Sort();
  DirectoryRecord bottom;
  bottom.up = &middle;
  bottom.place = 0;
  struct Case {
    NamedTop top;
    std::string top_path, top_prefix, path, prefix;
  };
  const Case cases[] = {
      {{"t", NamedTop::Named::OnCommandLine}, "t", "t/", "t/b/c", "t/b/c/"},
      {{"t/", NamedTop::Named::OnCommandLine}, "t/", "t/", "t/b/c", "t/b/c/"},
      {{"/", NamedTop::Named::OnCommandLine}, "/", "/", "/b/c", "/b/c/"},
      {{".", NamedTop::Named::Implied}, ".", "", "b/c", "b/c/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(top.Path(c.top), c.top_path);
    EXPECT_EQ(top.Prefix(c.top), c.top_prefix);
    EXPECT_EQ(bottom.Path(c.top), c.path);
    EXPECT_EQ(bottom.Prefix(c.top), c.prefix);
  }
  EXPECT_EQ(top.PathFromTop(), "");
  EXPECT_EQ(middle.PathFromTop(), "b");
  EXPECT_EQ(bottom.PathFromTop(), "b/c");
  EXPECT_EQ(bottom.Name(cases[0].top), "c");
}

}  // namespace
}  // namespace kirvo
