// A file that a search listed: its name as the search gave it, and the directory entry it came
// from, so that opening it later needs no second lookup of the name.
#pragma once

#include <cstdint>

#include "text/text.hpp"

namespace kirvo {

class DosSnapshot;

// One entry of one snapshot; snapshots live as long as the drive that read them.
struct DosEntryRef {
  const DosSnapshot* directory = nullptr;
  std::uint32_t index = 0;
};

struct ListedFile {
  // NAME.EXT as the search returned it (12 bytes at most); the ordering rewrites it in place.
  ShortText text;
  DosEntryRef entry;
};

}  // namespace kirvo
