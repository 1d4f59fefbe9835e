// The run state: one instance for the whole run, each field written by one step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kirvo {

inline constexpr int MaxFiles = 2500;

struct RunState {
  std::string UsageLine;        // set at start
  std::int16_t Foreground = 0;  // set at start: help screen colours
  std::int16_t Background = 0;
  std::string CommandLine;      // ParseCommandLine
  bool HpMode = false;          // ParseCommandLine
  bool SuppressHeader = false;  // ParseCommandLine
  std::string FileSpec;         // ParseCommandLine
  std::string FilePath;         // ParseCommandLine
  int MatchCount = 0;           // ReadDirectory; never wraps
  std::vector<std::string> FileList =
      std::vector<std::string>(MaxFiles);  // ReadDirectory,
                                           // reordered in place by the ordering steps
};

}  // namespace kirvo
