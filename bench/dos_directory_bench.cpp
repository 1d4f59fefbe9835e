// Cost of seeing a host directory of 50,000 names as a DOS directory: the DOS names (plain
// and alias) of all entries, one reading into a snapshot, and finding a listed file's host
// file through the latest snapshot, as the report does for every macro.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.hpp"
#include "dos/names.hpp"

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

void BM_AssignDosNames(benchmark::State& state) {
  const std::vector<std::string> names = HostNames();
  const std::vector<std::string_view> views(names.begin(), names.end());
  for (auto _ : state) benchmark::DoNotOptimize(AssignDosNames(views));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(views.size()));
}
BENCHMARK(BM_AssignDosNames)->Unit(benchmark::kMillisecond);

// The same as the directory reading does it: names in one store, DOS names as fields.
void BM_AssignDosFields(benchmark::State& state) {
  HostNameStore store;
  for (const std::string& name : HostNames()) store.Add(name);
  for (auto _ : state) benchmark::DoNotOptimize(AssignDosFields(store));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(store.Size()));
}
BENCHMARK(BM_AssignDosFields)->Unit(benchmark::kMillisecond);

// One find-first's worth: read the directory, give every entry its DOS name, keep the snapshot.
void BM_ReadDosDirectory(benchmark::State& state) {
  const std::string path = Tree().Path();
  for (auto _ : state) {
    DirectoryRead read = ReadDosDirectory(path);
    if (read.host_error != 0) {
      state.SkipWithError("cannot read the scratch directory");
      break;
    }
    benchmark::DoNotOptimize(read.directory->Size());
  }
  ForgetDosDirectories();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}
BENCHMARK(BM_ReadDosDirectory)->Unit(benchmark::kMillisecond);

// The report's way to a listed file: directory prefix resolved, name looked up in the snapshot.
void BM_LocateListedFile(benchmark::State& state) {
  const std::string dos_path = Tree().Path() + "/MEMO40.WPM";
  if (LocateListedFile(dos_path).host_error != 0) {
    state.SkipWithError("MEMO40.WPM not found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(LocateListedFile(dos_path));
  ForgetDosDirectories();
}
BENCHMARK(BM_LocateListedFile);

}  // namespace
}  // namespace kirvo
