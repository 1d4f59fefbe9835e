// The run state: one instance for the whole run, each field written by one step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/listed_file.hpp"
#include "search/read_directory.hpp"

namespace kirvo {

struct RunState {
  std::string UsageLine;        // set at start
  std::int16_t Foreground = 0;  // set at start: help screen colours
  std::int16_t Background = 0;
  std::string CommandLine;      // ParseCommandLine
  bool HpMode = false;          // ParseCommandLine
  bool SuppressHeader = false;  // ParseCommandLine
  std::string FileSpec;         // ParseCommandLine
  std::string TypedSpec;        // ParseCommandLine: FileSpec as the user spelled it, case kept
  std::string FilePath;         // ParseCommandLine
  int MatchCount = 0;           // ReadDirectory; never wraps
  // MaxFiles places from the start on (StartRun); ReadDirectory fills them, each name with its
  // entry, and the ordering steps reorder them in place.
  std::vector<ListedFile> FileList;
};

}  // namespace kirvo
