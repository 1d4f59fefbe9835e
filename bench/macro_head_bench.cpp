// Cost of the head rules per file: the signature test and cutting out the description.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "report/macro_head.hpp"

namespace kirvo {
namespace {

// A head as the macro compiler lays it out: signature, document-area pointer, file type,
// description offset 36, the title and its zero byte.
MacroHead CompiledHead(std::string_view title, unsigned char file_type) {
  MacroHead head{};
  const std::size_t document_area = 36 + title.size() + 1;
  head[0] = 255;
  head[1] = 'W';
  head[2] = 'P';
  head[3] = 'C';
  head[4] = static_cast<unsigned char>(document_area);
  head[5] = static_cast<unsigned char>(document_area >> 8);
  head[8] = 1;
  head[9] = file_type;
  head[32] = 36;
  for (std::size_t i = 0; i < title.size() && 36 + i < HeadSize; ++i) {
    head[36 + i] = static_cast<unsigned char>(title[i]);
  }
  return head;
}

// The kinds of head a macro directory holds, macros first.
std::vector<MacroHead> Heads() {
  std::vector<MacroHead> heads = {
      CompiledHead("Memo", 1),
      CompiledHead("Print a No. 10 envelope from the address", 1),
      CompiledHead("", 1),
      CompiledHead("Insert the standard closing paragraph, the sender's full name, title and "
                   "company, then print",
                   1),
      CompiledHead("Letterhead with date and reference line", 10),
  };
  MacroHead text{};
  for (std::size_t i = 0; i < HeadSize; ++i) text[i] = static_cast<unsigned char>('a' + i % 26);
  heads.push_back(text);
  return heads;
}

void BM_IsMacro(benchmark::State& state) {
  const std::vector<MacroHead> heads = Heads();
  for (auto _ : state) {
    for (const MacroHead& head : heads) benchmark::DoNotOptimize(IsMacro(head));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(heads.size()));
}
BENCHMARK(BM_IsMacro);

// One description: arg 0 = short title, 1 = medium, 2 = empty, 3 = cut at the end of the head.
void BM_MacroDescription(benchmark::State& state) {
  const char* const labels[] = {"short", "medium", "empty", "cut at the head"};
  const MacroHead head = Heads()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(MacroDescription(head));
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_MacroDescription)->DenseRange(0, 3);

}  // namespace
}  // namespace kirvo
