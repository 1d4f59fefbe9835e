#include "ordering/extension_order.hpp"

#include <string_view>
#include <utility>

#include "text/text.hpp"

namespace kirvo {
namespace {

constexpr std::size_t ExtensionWidth = 3;
constexpr std::size_t MaxBaseLength = 8;

}  // namespace

void SplitName(std::string& entry) {
  // A DOS name holds one dot at most; a host name may hold several, and its extension is what
  // follows the last one, as its DOS name's extension is.
  const std::size_t last_dot = entry.rfind('.');
  const std::size_t dot = last_dot == std::string::npos ? 0 : last_dot + 1;
  std::string key;
  if (dot > 0) {
    std::string_view extension = Mid(entry, dot + 1);
    key = extension;
    // An extension longer than three never comes from a directory search; it simply gets no
    // padding rather than a negative amount of it.
    if (extension.size() < ExtensionWidth) key.append(ExtensionWidth - extension.size(), ' ');
    key += Mid(entry, 1, dot - 1);
  } else {
    key.assign(ExtensionWidth, ' ');
    key += entry;
  }
  entry = std::move(key);
}

void JoinName(std::string& key) {
  std::string name(Mid(key, ExtensionWidth + 1, MaxBaseLength));
  name += '.';
  name += Mid(key, 1, ExtensionWidth);
  key = std::move(name);
}

void SplitName(ShortText& entry) {
  std::string key(entry.View());
  SplitName(key);
  entry.assign(key);
}

void JoinName(ShortText& key) {
  std::string name(key.View());
  JoinName(name);
  key.assign(name);
}

}  // namespace kirvo
