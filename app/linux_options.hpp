// The options of the Linux listing: which of them select it, and what they ask for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_format.hpp"
#include "archive/archive_walk.hpp"
#include "text/code_page.hpp"

namespace kirvo {

enum class LinuxRequest {
  None,        // no option of the Linux listing: the DOS tool reads `dos_arguments`
  Listing,     // the Linux listing of `listing` and `records`
  Help,        // `--help` (or `-h` alone, or among the listing's options)
  Version,     // `--version` among them
  UsageError,  // an option it does not know, or a value it does not take
};

struct LinuxCommandLine {
  LinuxRequest request = LinuxRequest::None;
  ArchiveRequest listing;  // its paths, depth and links; the records are prepared from `records`
  RecordOptions records;
  CodePage code_page = CodePage::Cp437;  // of both faces
  // None: the arguments without the options that both faces take (`--codepage`).
  std::vector<std::string_view> dos_arguments;
  std::string error;  // UsageError: what is wrong, for standard error
};

// `--format=FORMAT` (or `--format FORMAT`), `--json`, `-r`/`--recursive` or
// `-R`/`--dereference-recursive` before any `--` select the Linux listing; then options may come
// before or after the paths, short ones grouped (`-rR`) and repeated, `--` ends them, and the
// last format given counts. `--help` before any `--`, and `-h` alone, ask for the usage. The
// grep options (`-e`, `-F`, `-i`, `-l`, `-Z`) select it too; `--codepage` does not, and is
// taken before any `--` in both faces.
LinuxCommandLine ReadLinuxOptions(const std::vector<std::string_view>& arguments);

// The usage of both listings, GNU style, every option on a line of its own, for standard
// output; it ends by naming the DOS help screen.
std::string LinuxHelp();

}  // namespace kirvo
