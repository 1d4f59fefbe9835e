// The DOS command tail built from the arguments a Linux shell hands over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kirvo {

// One DOS word per argument, joined with single blanks: `--help` becomes `/?`, switch words
// stay as they are, and in a path every `/` becomes `\` except for switches glued to its end.
std::string CommandTailFromArguments(const std::vector<std::string_view>& arguments);

// The same for main's argv, without the program name.
std::string CommandTailFromArguments(int argc, const char* const argv[]);

// One argument as a DOS word.
std::string DosWordFromArgument(std::string_view argument);

}  // namespace kirvo
