/*
 * Converts the upper half of a single-byte character set to UTF-8 through iconv, and matches text
 * against regular expressions and shell patterns under a UTF-8 locale. Each C library handle
 * belongs to an object whose destructor releases it. Both matchers create their locale once, at
 * construction, and every match switches the calling thread to it through a ThreadLocale, which
 * puts the earlier locale back on leaving scope.
 */
#include "host/text_services.hpp"

#include <fnmatch.h>
#include <iconv.h>
#include <locale.h>
#include <regex.h>

#include <cerrno>
#include <cstddef>

namespace kirvo {
namespace {

// An open iconv conversion.
class Conversion {
 public:
  static HostResult<Conversion> Open(const char* to, const char* from) {
    const iconv_t handle = ::iconv_open(to, from);
    if (handle == reinterpret_cast<iconv_t>(-1)) return HostFailure(errno);
    return Conversion(handle);
  }
  // The source is left with kNone, so the handle is closed once, by the last owner.
  Conversion(Conversion&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  Conversion& operator=(Conversion&&) = delete;
  Conversion(const Conversion&) = delete;
  ~Conversion() {
    if (handle_ != kNone) ::iconv_close(handle_);
  }

  // The conversion of `bytes` alone, from the initial state; empty when it has none.
  std::string Converted(std::string_view bytes) {
    ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string in(bytes);
    std::array<char, 16> out{};
    char* in_at = in.data();
    std::size_t in_left = in.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    // Sixteen bytes are ample for the one character a single byte yields; an invalid byte makes
    // iconv fail and gives an empty string.
    if (::iconv(handle_, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) ||
        in_left != 0) {
      return {};
    }
    return std::string(out.data(), static_cast<std::size_t>(out_at - out.data()));
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  explicit Conversion(iconv_t handle) : handle_(handle) {}
  iconv_t handle_;
};

// The locale that matching runs in for as long as it lives, on this thread.
class ThreadLocale {
 public:
  // With a null locale nothing is switched, and the null previous_ tells the destructor to restore
  // nothing.
  explicit ThreadLocale(locale_t locale)
      : previous_(locale != nullptr ? ::uselocale(locale) : nullptr) {}
  ~ThreadLocale() {
    if (previous_ != nullptr) ::uselocale(previous_);
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

HostResult<std::array<std::string, 128>> UpperHalfInUtf8(const char* charset) {
  HostResult<Conversion> opened = Conversion::Open("UTF-8", charset);
  if (!opened.Ok()) return HostFailure(opened.Error());
  std::array<std::string, 128> upper_half;
  for (std::size_t i = 0; i < upper_half.size(); ++i) {
    // Index 0 stands for byte 128 and index 127 for 255: with ISO-8859-1, index 105 is byte 233,
    // stored as the two bytes C3 A9.
    const char byte = static_cast<char>(128 + i);
    upper_half[i] = opened.Value().Converted(std::string_view(&byte, 1));
  }
  return upper_half;
}

struct HostRegex::Compiled {
  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    if (compiled) ::regfree(&expression);
    if (utf8 != nullptr) ::freelocale(utf8);
  }

  locale_t utf8 = nullptr;
  regex_t expression{};
  // Set only after regcomp succeeds, since regfree may be called only on an expression that was
  // compiled.
  bool compiled = false;
};

HostRegex::HostRegex(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
// The moves and destructor are defaulted here, where Compiled is complete, as unique_ptr needs to
// delete it. A moved-from object holds null and must not be matched with.
HostRegex::HostRegex(HostRegex&&) noexcept = default;
HostRegex& HostRegex::operator=(HostRegex&&) noexcept = default;
HostRegex::~HostRegex() = default;

std::variant<HostRegex, std::string> HostRegex::Compile(const std::string& pattern,
                                                        LetterCase letters) {
  auto compiled = std::make_unique<Compiled>();
  // The text matched is always UTF-8, whatever the user's locale says.
  compiled->utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  // Declared after `compiled`, so on an error return the thread leaves the locale before it is
  // freed.
  const ThreadLocale in_utf8(compiled->utf8);
  const int flags = REG_EXTENDED | REG_NOSUB | (letters == LetterCase::Ignored ? REG_ICASE : 0);
  const int error = ::regcomp(&compiled->expression, pattern.c_str(), flags);
  if (error != 0) {
    std::array<char, 256> text{};
    ::regerror(error, &compiled->expression, text.data(), text.size());
    return std::string(text.data());
  }
  compiled->compiled = true;
  return HostRegex(std::move(compiled));
}

bool HostRegex::Matches(const std::string& text) const {
  const ThreadLocale in_utf8(compiled_->utf8);
  // REG_NOSUB leaves no match positions to ask for; any nonzero result, an error included, counts
  // as no match.
  return ::regexec(&compiled_->expression, text.c_str(), 0, nullptr, 0) == 0;
}

struct HostGlob::Locale {
  Locale() : utf8(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {}
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  ~Locale() {
    if (utf8 != nullptr) ::freelocale(utf8);
  }

  locale_t utf8;
};

HostGlob::HostGlob(std::string pattern)
    : pattern_(std::move(pattern)), locale_(std::make_unique<Locale>()) {}
HostGlob::HostGlob(HostGlob&&) noexcept = default;
HostGlob& HostGlob::operator=(HostGlob&&) noexcept = default;
HostGlob::~HostGlob() = default;

bool HostGlob::Matches(const std::string& name) const {
  const ThreadLocale in_utf8(locale_->utf8);
  // The pattern must cover the whole name: `*.txt` matches `a.txt` but not `a.txt.bak`.
  return ::fnmatch(pattern_.c_str(), name.c_str(), 0) == 0;
}

}  // namespace kirvo
