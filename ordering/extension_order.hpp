// Extension-first ordering of the matching-file list: names are rewritten as keys with the
// padded extension in front, sorted, and rewritten back, all in place on the table.
//
// An entry of the table is its text (a std::string), or anything that carries its text (a
// std::string or a ShortText) in a `text` member: the passes rewrite only the text, and the sort
// moves whole entries, so that whatever an entry carries beside its name stays with it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "text/text.hpp"

namespace kirvo {

// One entry, NAME.EXT, becomes its key: the extension padded with blanks to 3 bytes, then the
// base name ("MEMO.WPM" -> "WPMMEMO", "SIGNOFF" -> "   SIGNOFF"). Of several dots, the last
// starts the extension ("V1.2 MEMO.WPM" -> "WPMV1.2 MEMO").
void SplitName(std::string& entry);
// One key becomes base name, a dot and the padded extension ("WPMMEMO" -> "MEMO.WPM",
// "   SIGNOFF" -> "SIGNOFF.   "); the report strips the padding again for display.
void JoinName(std::string& key);
// The same for a short text: a name of the search, and its key, fit one.
void SplitName(ShortText& entry);
void JoinName(ShortText& key);

inline std::string& TextOf(std::string& entry) {
  return entry;
}
template <typename Entry>
auto& TextOf(Entry& entry) {
  return entry.text;
}

// Each entry at positions 0..count-1 becomes its key.
template <typename Entry>
void SplitNames(int count, std::vector<Entry>& table) {
  for (int i = 0; i < count; ++i) SplitName(TextOf(table[static_cast<std::size_t>(i)]));
}

// Sorts positions 0..count-1 by the keys' unsigned byte values, a prefix before the longer
// text (std::string's own order), in place. The keys of one directory are distinct (DOS names
// are unique there), so every correct sort gives the one order that repeated gap passes give;
// this is the standard library's introsort, with far fewer comparisons.
template <typename Entry>
void ShellSort(int count, std::vector<Entry>& table) {
  const auto end = table.begin() + std::clamp<std::ptrdiff_t>(count, 0, std::ssize(table));
  std::sort(table.begin(), end, [](Entry& a, Entry& b) { return TextOf(a) < TextOf(b); });
}

// Each key at positions 0..count-1 becomes a name again.
template <typename Entry>
void JoinNames(int count, std::vector<Entry>& table) {
  for (int i = 0; i < count; ++i) JoinName(TextOf(table[static_cast<std::size_t>(i)]));
}

}  // namespace kirvo
