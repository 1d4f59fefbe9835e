// The ordering's sort on a full list of 2,500 names, in orders from easiest to hardest.
//
// Run a Release build with --benchmark_repetitions=5.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/run_state.hpp"
#include "ordering/extension_order.hpp"

namespace kirvo {
namespace {

constexpr int Count = MaxFiles;

// 2,500 distinct keys as SplitNames leaves them, in ascending order: mostly macros, some
// Editor macros, documents and names without extension, base names of 1 to 8 characters.
const std::vector<std::string>& AscendingKeys() {
  static const std::vector<std::string> keys = [] {
    const std::string extensions[] = {"WPM", "WPM", "WPM", "EDM", "DOC", "   "};
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::mt19937 random(2500);
    std::uniform_int_distribution<std::size_t> pick_extension(0, std::size(extensions) - 1);
    std::uniform_int_distribution<std::size_t> pick_letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> pick_length(1, 8);
    std::set<std::string> unique;
    while (static_cast<int>(unique.size()) < Count) {
      std::string key = extensions[pick_extension(random)];
      for (int i = pick_length(random); i > 0; --i) key += alphabet[pick_letter(random)];
      unique.insert(key);
    }
    return std::vector<std::string>(unique.begin(), unique.end());  // ASCII: signedness moot
  }();
  return keys;
}

// An order is given as the rank (0 = smallest key) that each table position receives.
using Ranks = std::vector<int>;

// Ranks by sorting positions on a key of the position.
Ranks RanksBy(const std::function<std::pair<int, int>(int)>& position_key) {
  std::vector<int> positions(Count);
  std::iota(positions.begin(), positions.end(), 0);
  std::sort(positions.begin(), positions.end(),
            [&](int a, int b) { return position_key(a) < position_key(b); });
  Ranks ranks(Count);
  for (int rank = 0; rank < Count; ++rank) ranks[positions[rank]] = rank;
  return ranks;
}

Ranks Ascending() {
  return RanksBy([](int p) { return std::pair{p, 0}; });
}
Ranks Descending() {
  return RanksBy([](int p) { return std::pair{-p, 0}; });
}

Ranks Shuffled() {
  Ranks ranks = Ascending();
  std::mt19937 random(1);
  std::shuffle(ranks.begin(), ranks.end(), random);
  return ranks;
}

// The classic bad case for halving gaps when the count is a power of two: the small half at
// odd positions, which even gaps never compare with the large half at even positions. With
// 2,500 the gaps 625, 39, 19 and 9 are odd and mix the halves early, so it does little here.
Ranks SmallAtOddPositions() {
  return RanksBy([](int p) { return std::pair{p % 2 == 0, p}; });
}

int BitReversed(int value, int bits) {
  int reversed = 0;
  for (int i = 0; i < bits; ++i) reversed |= ((value >> i) & 1) << (bits - 1 - i);
  return reversed;
}

// The worst order found. The gaps for 2,500 are 1250, 625, 312, 156, 78, 39, 19, 9, 4, 2, 1;
// 312, 156 and 78 are multiples of 39 and 625, 1250 nearly so. Seen as a table of 39 columns
// (position mod 39) and 65 rows, those gaps move entries only along their column, by 32, 16,
// 8, 4, 2 and 1 rows.
// - Ranks rise column by column, so gap 19, which steps across columns, finds nearly every
//   small key behind larger ones and moves each one chain step per pass: 117 passes.
// - Within a column, row q takes its place from the bit-reversed complement of q, so that at
//   every halving of the gap each chain holds its larger half at its even places and its
//   smaller half at the odd ones: the gaps down to 39 each need all the passes they can.
Ranks ColumnsOfThirtyNine() {
  return RanksBy([](int p) { return std::pair{p % 39, BitReversed(~(p / 39) & 127, 7)}; });
}

std::vector<std::string> TableIn(const Ranks& ranks) {
  const std::vector<std::string>& keys = AscendingKeys();
  std::vector<std::string> table(Count);
  for (int position = 0; position < Count; ++position) table[position] = keys[ranks[position]];
  return table;
}

void SortInOrder(benchmark::State& state, const Ranks& ranks) {
  const std::vector<std::string> unsorted = TableIn(ranks);
  std::vector<std::string> table = unsorted;
  ShellSort(Count, table);
  if (table != AscendingKeys()) state.SkipWithError("the sort left the keys out of order");
  for (auto _ : state) {
    state.PauseTiming();
    table = unsorted;
    state.ResumeTiming();
    ShellSort(Count, table);
    benchmark::DoNotOptimize(table.data());
    benchmark::ClobberMemory();
  }
}

void ShellSortAscending(benchmark::State& state) {
  SortInOrder(state, Ascending());
}
void ShellSortDescending(benchmark::State& state) {
  SortInOrder(state, Descending());
}
void ShellSortSmallAtOddPositions(benchmark::State& state) {
  SortInOrder(state, SmallAtOddPositions());
}
void ShellSortShuffled(benchmark::State& state) {
  SortInOrder(state, Shuffled());
}
void ShellSortColumnsOfThirtyNine(benchmark::State& state) {
  SortInOrder(state, ColumnsOfThirtyNine());
}

BENCHMARK(ShellSortAscending)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShellSortDescending)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShellSortSmallAtOddPositions)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShellSortShuffled)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShellSortColumnsOfThirtyNine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kirvo
