// Heads read ahead: a head handed out is the file's head as the file is when it is taken, also
// for files written to, replaced or removed after the readers read them.
#include "host/heads_ahead.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>

#include "host/directory_stream.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

std::string ContentOf(int i) {
  return "head of file " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 150), 'x');
}

TEST(HostHeadsAhead, EveryHeadTakenIsTheFileAsItIsNow) {
  ScratchDirectory dir;
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) dir.AddFile("f" + std::to_string(i), ContentOf(i));
  HostResult<FileDescriptor> directory = OpenHostDirectory(dir.Path());
  ASSERT_TRUE(directory.Ok());
  std::unique_ptr<HostHeadsAhead> heads =
      HostHeadsAhead::Start(directory.Value().Get(), kFiles, kHeadAheadSize);
  if (!heads) GTEST_SKIP() << "no worker can run here";
  std::deque<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("f" + std::to_string(i));
    ASSERT_TRUE(heads->Queue(names.back().c_str()));
  }
  heads->Close();
  // Time for the readers to read most of them; then some change.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < kFiles; i += 9) {
    const fs::path path = dir.Path() / names[static_cast<std::size_t>(i)];
    switch (i % 3) {
      case 0:
        dir.AddFile(names[static_cast<std::size_t>(i)], "rewritten and longer " + ContentOf(i));
        break;
      case 1:
        fs::remove(path);
        break;
      default:
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        break;
    }
  }
  int taken = 0;
  for (int i = kFiles; i-- > 0;) {
    const HostHeadAhead* head = heads->Take(static_cast<std::size_t>(i));
    if (head == nullptr) continue;
    ++taken;
    const fs::path path = dir.Path() / names[static_cast<std::size_t>(i)];
    ASSERT_TRUE(fs::is_regular_file(path)) << i;
    const std::string now = test::ReadFileBytes(path).substr(0, kHeadAheadSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head->bytes.data()), head->filled), now)
        << i;
  }
  EXPECT_GT(taken, 0);
}

}  // namespace
}  // namespace kirvo
