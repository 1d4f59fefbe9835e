#include "ordering/extension_order.hpp"

#include <array>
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

// The same rules on a short text, in place: a listing rewrites 2,500 of them, and a string
// made and copied back for each costs as much again as the sort.
void SplitName(ShortText& entry) {
  const std::string_view name = entry.View();
  const std::size_t last_dot = name.rfind('.');
  std::array<char, ShortText::kCapacity> key;
  std::size_t size = 0;
  const auto put = [&](std::string_view part) {
    size += part.copy(key.data() + size, key.size() - size);
  };
  if (last_dot != std::string_view::npos) {
    const std::string_view extension = name.substr(last_dot + 1);
    put(extension);
    if (extension.size() < ExtensionWidth)
      put(std::string_view("   ", ExtensionWidth - extension.size()));
    put(name.substr(0, last_dot));
  } else {
    put(std::string_view("   ", ExtensionWidth));
    put(name);
  }
  entry.assign(std::string_view(key.data(), size));
}

void JoinName(ShortText& key) {
  const std::string_view text = key.View();
  std::array<char, ShortText::kCapacity> name;
  std::size_t size = 0;
  const auto put = [&](std::string_view part) {
    size += part.copy(name.data() + size, name.size() - size);
  };
  put(Mid(text, ExtensionWidth + 1, MaxBaseLength));
  put(".");
  put(Mid(text, 1, ExtensionWidth));
  key.assign(std::string_view(name.data(), size));
}

}  // namespace kirvo
