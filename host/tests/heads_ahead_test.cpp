// Heads read ahead: a head handed out is the file's head as the file is when it is taken, also
// for files written to, replaced or removed after the readers read them, however the readers
// reach the directory and whatever they keep of each head.
#include "host/heads_ahead.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <string>

#include "host/directory_stream.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

std::string ContentOf(int i) {
  return "head of file " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 150), 'x');
}
// Files as long as a head, or longer, in every other case.
std::string LongContentOf(int i) {
  return ContentOf(i) + std::string(kHeadAheadSize, 'y');
}

// A reader that looks at two stretches of each head, the second past the end of the shorter
// files.
HeadStretches TwoStretches(std::span<const unsigned char>) {
  HeadStretches kept;
  kept.stretches[0] = {0, 6};
  kept.stretches[1] = {14, 40};
  kept.count = 2;
  return kept;
}

// A reader that looks at every byte of each head: more than the room made for heads that name
// their stretches holds of them all.
HeadStretches WholeHead(std::span<const unsigned char> head) {
  HeadStretches kept;
  kept.stretches[0] = {0, static_cast<std::uint8_t>(head.size())};
  kept.count = 1;
  return kept;
}

// The head of a file as its reader sees it: what a head read ahead must be.
std::string SeenHead(const std::string& content, HeadStretchesOf stretches) {
  std::string head = content.substr(0, kHeadAheadSize);
  if (stretches == nullptr) return head;
  head.resize(kHeadAheadSize, '\0');
  if (stretches == WholeHead) return head;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (!(i < 6 || (i >= 14 && i < 54))) head[i] = '\0';
  }
  return head;
}

// How the readers reach the directory, and what they keep of each head.
struct ReadersCase {
  const char* what;
  bool by_path;
  HeadStretchesOf stretches;
};

TEST(HostHeadsAhead, EveryHeadTakenIsTheFileAsItIsNow) {
  const ReadersCase cases[] = {
      {"an open directory, whole heads", false, nullptr},
      {"an open directory, stretches", false, TwoStretches},
      {"a directory by its path, whole heads", true, nullptr},
      {"a directory by its path, stretches", true, TwoStretches},
      {"heads that outgrow their room", false, WholeHead},
  };
  for (const ReadersCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i) {
      dir.AddFile("f" + std::to_string(i),
                  c.stretches == WholeHead ? LongContentOf(i) : ContentOf(i));
    }
    HostResult<FileDescriptor> directory = OpenHostDirectory(dir.Path());
    ASSERT_TRUE(directory.Ok());
    const struct stat own = [&] {
      struct stat status {};
      EXPECT_EQ(::fstat(directory.Value().Get(), &status), 0);
      return status;
    }();
    std::unique_ptr<HostHeadsAhead> heads = HostHeadsAhead::Start(
        c.by_path ? HeadsDirectory::At(dir.Path().string(), own.st_dev, own.st_ino)
                  : HeadsDirectory::Open(directory.Value().Get()),
        HeadsKept{kHeadAheadSize, c.stretches}, kFiles);
    if (!heads) GTEST_SKIP() << "no worker can run here";
    std::deque<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
      names.push_back("f" + std::to_string(i));
      ASSERT_TRUE(heads->Queue(names.back().c_str()));
    }
    EXPECT_FALSE(heads->Queue("one more than the capacity"));
    heads->Close();
    // Every head read; then some files change.
    const std::size_t read = heads->AwaitRead(AfterHeadsRead::ReadersGoOn);
    if (c.stretches == WholeHead) {
      // Those that found no room are left to the caller.
      EXPECT_GT(read, 0u);
      EXPECT_LT(read, static_cast<std::size_t>(kFiles));
    } else {
      EXPECT_EQ(read, static_cast<std::size_t>(kFiles));
    }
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
      const std::optional<HostHeadAhead> head =
          heads->Take(static_cast<std::size_t>(i), directory.Value().Get());
      if (!head) continue;
      ++taken;
      const fs::path path = dir.Path() / names[static_cast<std::size_t>(i)];
      ASSERT_TRUE(fs::is_regular_file(path)) << i;
      const std::string now = test::ReadFileBytes(path);
      std::string seen(kHeadAheadSize, '\0');
      UnpackHeadStretches(head->kept,
                          std::span(reinterpret_cast<unsigned char*>(seen.data()), seen.size()));
      seen.resize(c.stretches == nullptr ? head->filled : kHeadAheadSize);
      EXPECT_EQ(seen, SeenHead(now, c.stretches)) << i;
      EXPECT_EQ(head->filled, std::min(now.size(), kHeadAheadSize)) << i;
      EXPECT_EQ(head->identity.size, now.size()) << i;
      EXPECT_EQ(head->identity.type, HostFileType::Regular) << i;
      // The identity handed out is the file's as the host tells it now, field by field.
      const HostResult<HostFileIdentity> identity =
          FileIdentityAt(directory.Value().Get(), names[static_cast<std::size_t>(i)].c_str());
      ASSERT_TRUE(identity.Ok()) << i;
      EXPECT_EQ(head->identity, identity.Value()) << i;
    }
    EXPECT_GT(taken, 0);
  }
}

}  // namespace
}  // namespace kirvo
