// Any bytes as a search pattern and the names of one host directory: the pattern is the part
// before the first zero byte, the names are what follows, separated by slashes or zero bytes
// (the two bytes a host name cannot hold). Checks the DOS names the directory gets and how
// patterns match them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/names.hpp"
#include "fuzz/fuzz_check.hpp"

namespace kirvo::fuzz {
namespace {

void CheckPattern(std::string_view pattern) {
  std::optional<DosFields> fields = ParseDosPattern(pattern);
  Require(fields == ParseDosPattern(Lower(pattern)) && fields == ParseDosPattern(Upper(pattern)),
          "a pattern means the same in either case");
  if (fields) {
    for (char c : *fields) Require(c < 'a' || c > 'z', "pattern fields are uppercase");
    // The base lies at the front of the fields and the extension right behind it, so the start of
    // a field decides its size.
    for (std::size_t field : {std::size_t{0}, kDosBaseSize}) {
      std::size_t size = field == 0 ? kDosBaseSize : kDosExtensionSize;
      std::string_view part(fields->data() + field, size);
      // What follows a `*` is all `?`, so no `*` is left in the fields.
      Require(part.find('*') == std::string_view::npos, "a star fills its field");
    }
  }
  // The result is dropped: the call only runs the split on whatever bytes came in, also on
  // patterns that ParseDosPattern refuses.
  SplitDosSpec(pattern);
  const std::string upper = Upper(pattern);
  Require(SpelledPath(upper, pattern).Typed() == pattern,
          "a spelling in another case keeps the spelling");
}

void CheckName(std::string_view name) {
  const bool valid = IsValidDosName(name);
  Require(valid == IsValidDosName(Lower(name)) && valid == IsValidDosName(Upper(name)),
          "DOS name validity ignores case");
  if (!valid) return;
  // Eight characters, a dot and three more make 12.
  Require(name.size() <= 12, "a DOS name has at most 12 characters");
  std::optional<DosFields> itself = ParseDosPattern(name);
  Require(itself.has_value(), "a DOS name is a valid pattern");
  // The pattern comes from the name as given and the other side from its lowercase form, so this
  // covers letter case too.
  Require(MatchesDosPattern(*itself, SplitDosName(Lower(name))), "a name matches itself");
  Require(MatchesDosPattern(*ParseDosPattern("*.*"), SplitDosName(name)), "*.* matches all");
}

// Dotted DOS names, empty for an entry left without one.
std::vector<std::string> AssignDosNames(std::span<const std::string_view> names) {
  std::vector<std::string> dotted;
  for (const DosFields& fields : AssignDosFields(names)) {
    // An entry without a DOS name still takes its place, as an empty string, so positions stay in
    // step with the host names.
    dotted.emplace_back(fields == kNoDosName ? std::string_view() : DosName(fields).View());
  }
  return dotted;
}

void CheckDirectory(std::string_view pattern, std::vector<std::string_view> names,
                    std::uint8_t turn) {
  std::vector<std::string> dos = AssignDosNames(names);
  Require(dos.size() == names.size(), "one DOS name per host name");

  std::set<std::string> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& alias = dos[i];
    Require(!alias.empty(), "every name gets a DOS name");
    Require(IsValidDosName(alias) && alias == Upper(alias), "a DOS name is a valid 8.3 name");
    Require(seen.insert(alias).second, "DOS names are unique within the directory");
    // A valid name with lowercase letters, such as readme.txt, falls under neither this test nor
    // the next; its alias need only be valid, unique and independent of order.
    if (!IsHiddenHostName(names[i]) && IsValidDosName(names[i]) && names[i] == Upper(names[i])) {
      Require(alias == names[i], "an uppercase DOS name keeps itself");
    }
    if (IsHiddenHostName(names[i]) || !IsValidDosName(names[i])) {
      Require(alias.find('~') != std::string::npos, "a name that cannot stay gets an alias");
    }
  }

  // Another order of the same directory: every host name keeps its DOS name.
  std::vector<std::string_view> other(names.rbegin(), names.rend());
  // With names A, B, C and turn 4, the reversed C, B, A is rotated by 4 % 3 = 1 to B, A, C. An
  // empty list must skip this, as the modulo would divide by zero.
  if (!other.empty()) std::rotate(other.begin(), other.begin() + turn % other.size(), other.end());
  std::vector<std::string> other_dos = AssignDosNames(other);
  for (std::size_t i = 0; i < other.size(); ++i) {
    // The first position found is the right one because the caller passes each name once.
    auto at = std::find(names.begin(), names.end(), other[i]) - names.begin();
    Require(other_dos[i] == dos[static_cast<std::size_t>(at)],
            "DOS names do not depend on the directory's order");
  }

  std::optional<DosFields> fields = ParseDosPattern(pattern);
  if (!fields) return;
  for (const std::string& alias : dos) {
    bool matches = MatchesDosPattern(*fields, SplitDosName(alias));
    Require(matches == MatchesDosPattern(*fields, SplitDosName(Lower(alias))),
            "matching ignores case");
  }
}

}  // namespace
}  // namespace kirvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.empty()) return 0;
  const std::uint8_t turn = data[0];
  bytes.remove_prefix(1);
  const std::size_t zero = bytes.find('\0');
  const std::string_view pattern = bytes.substr(0, zero);
  std::string_view rest = zero == std::string_view::npos ? "" : bytes.substr(zero + 1);

  // A directory holds each name once, and never "." or "..".
  std::vector<std::string_view> names;
  std::set<std::string_view> unique;
  while (!rest.empty()) {
    // The length is given because a view made from the bare literal would end at its zero byte and
    // look for slashes only.
    std::size_t end = rest.find_first_of(std::string_view("/\0", 2));
    std::string_view name = rest.substr(0, end);
    if (!name.empty() && name != "." && name != ".." && unique.insert(name).second) {
      names.push_back(name);
    }
    // This has to come before the prefix is removed: npos + 1 wraps to 0, so nothing would be cut
    // off and the loop would not end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  kirvo::fuzz::CheckPattern(pattern);
  // Unlike the listed names, the pattern may be empty or hold slashes, so it tries the name checks
  // on those too.
  kirvo::fuzz::CheckName(pattern);
  for (std::string_view name : names) kirvo::fuzz::CheckName(name);
  kirvo::fuzz::CheckDirectory(pattern, names, turn);
  return 0;
}
