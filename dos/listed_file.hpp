// A file that a search listed: its name as the search gave it, and the directory entry it came
// from, so that opening it later needs no second lookup of the name.
#pragma once

#include <cstdint>
#include <string>

namespace kirvo {

class DosSnapshot;

// One entry of one snapshot; snapshots live as long as the drive that read them.
struct DosEntryRef {
  const DosSnapshot* directory = nullptr;
  std::uint32_t index = 0;
};

struct ListedFile {
  // NAME.EXT as the search returned it; the ordering rewrites it in place.
  std::string text;
  DosEntryRef entry;
};

}  // namespace kirvo
