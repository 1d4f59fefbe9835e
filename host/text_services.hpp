// Text services of the C library: code page conversion (iconv), regular expressions (regcomp)
// and shell patterns (fnmatch), each resource owned by an object.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "host/result.hpp"

namespace kirvo {

// Each byte 128-255 of a single-byte character set, by the C library's name for it (`IBM850`),
// converted to UTF-8 one byte at a time; empty for a byte the set leaves undefined. The errno
// value when the library has no conversion for the set.
HostResult<std::array<std::string, 128>> UpperHalfInUtf8(const char* charset);

enum class LetterCase { Exact, Ignored };

// A compiled POSIX extended regular expression, matched in UTF-8 whatever the user's locale
// (C.UTF-8; where that is missing, the process's locale). Matching is safe on any thread.
class HostRegex {
 public:
  // The expression, or the C library's text for why it cannot be compiled.
  static std::variant<HostRegex, std::string> Compile(const std::string& pattern,
                                                      LetterCase letters);

  HostRegex(HostRegex&&) noexcept;
  HostRegex& operator=(HostRegex&&) noexcept;
  ~HostRegex();

  // Whether it matches anywhere in `text` (zero-terminated, as std::string is).
  bool Matches(const std::string& text) const;

  struct Compiled;

 private:
  explicit HostRegex(std::unique_ptr<Compiled> compiled);

  std::unique_ptr<Compiled> compiled_;
};

// A shell pattern, matched as fnmatch(3) matches without flags (`*`, `?` and brackets, a
// leading dot like any other character, `\` quoting), in UTF-8 as HostRegex is.
class HostGlob {
 public:
  explicit HostGlob(std::string pattern);
  HostGlob(HostGlob&&) noexcept;
  HostGlob& operator=(HostGlob&&) noexcept;
  ~HostGlob();

  bool Matches(const std::string& name) const;

  struct Locale;

 private:
  std::string pattern_;
  std::unique_ptr<Locale> locale_;
};

}  // namespace kirvo
