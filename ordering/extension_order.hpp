// Extension-first ordering of the matching-file list: names are rewritten as keys with the
// padded extension in front, sorted, and rewritten back, all in place on the table.
#pragma once

#include <string>
#include <vector>

namespace kirvo {

// Each entry NAME.EXT at positions 0..count-1 becomes its key: the extension padded with blanks
// to 3 bytes, then the base name ("MEMO.WPM" -> "WPMMEMO", "SIGNOFF" -> "   SIGNOFF").
void SplitNames(int count, std::vector<std::string>& table);

// Sorts positions 0..count-1 by unsigned byte value (a prefix before the longer text), in place.
void ShellSort(int count, std::vector<std::string>& table);

// Each key becomes base name, a dot and the padded extension ("WPMMEMO" -> "MEMO.WPM",
// "   SIGNOFF" -> "SIGNOFF.   "); the report strips the padding again for display.
void JoinNames(int count, std::vector<std::string>& table);

}  // namespace kirvo
