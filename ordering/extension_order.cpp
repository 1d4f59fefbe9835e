#include "ordering/extension_order.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text/text.hpp"

namespace kirvo {

namespace {

constexpr std::size_t ExtensionWidth = 3;
constexpr std::size_t MaxBaseLength = 8;

}  // namespace

void SplitNames(int count, std::vector<std::string>& table) {
  for (int i = 0; i < count; ++i) {
    std::string& entry = table[i];
    std::size_t dot = FindText(entry, ".");
    std::string key;
    if (dot > 0) {
      std::string_view extension = Mid(entry, dot + 1);
      key = extension;
      // An extension longer than three never comes from a directory search; it simply gets
      // no padding rather than a negative amount of it.
      if (extension.size() < ExtensionWidth) key.append(ExtensionWidth - extension.size(), ' ');
      key += Mid(entry, 1, dot - 1);
    } else {
      key.assign(ExtensionWidth, ' ');
      key += entry;
    }
    entry = std::move(key);
  }
}

void ShellSort(int count, std::vector<std::string>& table) {
  // Keys are distinct (DOS names are unique in a directory), so every correct sort leaves them
  // in the same order; this one needs far fewer comparisons than repeated gap passes.
  // std::string compares as unsigned bytes, a prefix before the longer text: the same order.
  std::sort(table.begin(), table.begin() + std::max(count, 0));
}

void JoinNames(int count, std::vector<std::string>& table) {
  for (int i = 0; i < count; ++i) {
    std::string& key = table[i];
    std::string name(Mid(key, ExtensionWidth + 1, MaxBaseLength));
    name += '.';
    name += Mid(key, 1, ExtensionWidth);
    key = std::move(name);
  }
}

}  // namespace kirvo
