// Cost of the DOS name rules that every directory entry meets: its field form and the match
// against the search pattern; and of parsing the pattern once per search.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dos/names.hpp"

namespace kirvo {
namespace {

constexpr std::size_t kEntries = 50000;

// Names as a macro directory holds them: one in twenty a macro, the rest other kinds.
std::vector<std::string> DirectoryNames() {
  const char* const extensions[] = {".DOC", ".TXT", ".BAK", ".WP", ".DAT", "", ".EDM", ".LST"};
  std::vector<std::string> names;
  names.reserve(kEntries);
  for (std::size_t i = 0; i < kEntries; ++i) {
    std::string name = (i % 20 == 0 ? "MEMO" : "F") + std::to_string(i);
    name += i % 20 == 0 ? ".WPM" : extensions[i % 8];
    names.push_back(std::move(name));
  }
  return names;
}

void BM_ParseDosPattern(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseDosPattern("*.wpm"));
}
BENCHMARK(BM_ParseDosPattern);

void BM_SplitDosName(benchmark::State& state) {
  const std::vector<std::string> names = DirectoryNames();
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(SplitDosName(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_SplitDosName);

// The matcher over a directory's field forms, for a wildcard and for an exact pattern.
void BM_MatchesDosPattern(benchmark::State& state) {
  const char* const patterns[] = {"*.wpm", "MEMO40.WPM", "*.*"};
  const DosFields pattern = *ParseDosPattern(patterns[state.range(0)]);
  std::vector<DosFields> fields;
  for (const std::string& name : DirectoryNames()) fields.push_back(SplitDosName(name));
  std::size_t matches = 0;
  for (auto _ : state) {
    for (const DosFields& name : fields) matches += MatchesDosPattern(pattern, name) ? 1 : 0;
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
  state.SetLabel(patterns[state.range(0)]);
}
BENCHMARK(BM_MatchesDosPattern)->DenseRange(0, 2);

}  // namespace
}  // namespace kirvo
