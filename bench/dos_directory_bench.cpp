// Cost of seeing a host directory of 50,000 names as a DOS directory: the DOS names (plain
// and alias) of all entries, one reading into a snapshot with the names of one extension, and
// reading a listed file's head through the snapshot, as the report does for every macro.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dos/find.hpp"
#include "dos/names.hpp"
#include "dos/session.hpp"

namespace kirvo {
namespace {

constexpr std::size_t kEntries = 50000;

// Host names in mixed case, one in twenty a macro, one in ten a long name that needs an alias.
std::vector<std::string> HostNames() {
  const char* const extensions[] = {".doc", ".txt", ".bak", ".wp", ".dat", "", ".edm", ".lst"};
  std::vector<std::string> names;
  names.reserve(kEntries);
  for (std::size_t i = 0; i < kEntries; ++i) {
    std::string name;
    if (i % 20 == 0) {
      name = "memo" + std::to_string(i) + ".wpm";
    } else if (i % 10 == 5) {
      name = "Quarterly report " + std::to_string(i) + extensions[i % 8];
    } else {
      name = "f" + std::to_string(i) + extensions[i % 8];
    }
    if (i % 3 == 1) {
      for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    names.push_back(std::move(name));
  }
  // The host hands out names in no useful order.
  std::shuffle(names.begin(), names.end(), std::mt19937(1));
  return names;
}

// A scratch directory with one empty file per host name, removed at exit.
class ScratchTree {
 public:
  ScratchTree() {
    path_ = std::filesystem::temp_directory_path() /
            ("kirvo-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directory(path_);
    for (const std::string& name : HostNames()) std::ofstream(path_ / name).put('x');
  }
  ~ScratchTree() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

const ScratchTree& Tree() {
  static const ScratchTree tree;
  return tree;
}

// Every entry's DOS name at once, as a search for `*.*` needs them.
void BM_AssignDosFields(benchmark::State& state) {
  const std::vector<std::string> names = HostNames();
  const std::vector<std::string_view> views(names.begin(), names.end());
  for (auto _ : state) benchmark::DoNotOptimize(AssignDosFields(views));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(views.size()));
}
BENCHMARK(BM_AssignDosFields)->Unit(benchmark::kMillisecond);

// A run's first find-first of `*.WPM`: read the directory, name the WPM entries only.
void BM_SnapshotAndNameOneExtension(benchmark::State& state) {
  const std::string path = Tree().Path();
  const DosFields pattern = *ParseDosPattern("*.WPM");
  for (auto _ : state) {
    DosSession dos;
    DosResult<DosSnapshot*> read = dos.GetDrive().SnapshotOf(path);
    if (!read.Ok()) {
      state.SkipWithError("cannot read the scratch directory");
      break;
    }
    read.Value()->NameEntriesMatching(pattern);
    benchmark::DoNotOptimize(read.Value()->Size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}
BENCHMARK(BM_SnapshotAndNameOneExtension)->Unit(benchmark::kMillisecond);

// The report's way to a listed file: the entry the search found opened, its head read.
void BM_OpenListedFileAndReadHead(benchmark::State& state) {
  DosSession dos;
  FindRecord record;
  dos.Find().SetTransferAddress(&record);
  if (dos.Find().FindFirst(Tree().Path() + "/MEMO40.WPM", 0) != 0) {
    state.SkipWithError("MEMO40.WPM not found");
    return;
  }
  const DosEntryRef entry = *dos.Find().EntryOf(record);
  std::array<unsigned char, 128> head{};
  for (auto _ : state) {
    DosResult<DosFile> file = dos.GetDrive().OpenListedFile(entry);
    if (file.Ok()) benchmark::DoNotOptimize(file.Value().ReadHead(head));
  }
}
BENCHMARK(BM_OpenListedFileAndReadHead);

}  // namespace
}  // namespace kirvo
