// A real host directory seen through the drive. The input is a search mask, a byte choosing
// which entries are directories, search patterns separated by slashes up to the first zero
// byte, then host names separated by slashes or zero bytes (the two bytes a host name cannot
// hold). The names are made as empty files and directories twice, in two orders, in a scratch
// directory of this process; the checks are on invariants of the DOS view, not on outputs.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.hpp"
#include "dos/find.hpp"
#include "dos/names.hpp"
#include "dos/session.hpp"
#include "dos/snapshot.hpp"
#include "fuzz/fuzz_check.hpp"

namespace kirvo::fuzz {
namespace {

constexpr std::size_t kMostNames = 64;
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kMostPatterns = 8;
constexpr std::size_t kMostElsewhere = 1 << 20;
constexpr std::uint16_t kEverything = kAttrHidden | kAttrSystem | kAttrDirectory;

struct HostEntry {
  std::string name;
  bool directory = false;
};

// One directory of the scratch area, emptied of what the last input made in it.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string path) : path_(std::move(path)) {
    Require(::mkdir(path_.c_str(), 0700) == 0, "the scratch directory can be made");
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Require(fd_ >= 0, "the scratch directory opens");
  }
  ~ScratchDirectory() {
    Empty();
    ::close(fd_);
    ::rmdir(path_.c_str());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }

  // Makes the entries in this order; false for one the file system refuses.
  bool Make(const HostEntry& entry) {
    if (entry.directory) {
      if (::mkdirat(fd_, entry.name.c_str(), 0700) != 0) return false;
    } else {
      const int fd =
          ::openat(fd_, entry.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      ::close(fd);
    }
    made_.push_back(entry);
    return true;
  }

  void Empty() {
    for (const HostEntry& entry : made_) {
      ::unlinkat(fd_, entry.name.c_str(), entry.directory ? AT_REMOVEDIR : 0);
    }
    made_.clear();
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<HostEntry> made_;
};

// Two directories made once per process, removed when it ends normally.
struct ScratchArea {
  static std::string MakeRoot() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
        "/kirvo-drive-fuzz-XXXXXX";
    Require(::mkdtemp(pattern.data()) != nullptr, "a scratch area can be made");
    return pattern;
  }
  ScratchArea() : root(MakeRoot()), first(root + "/a"), second(root + "/b") {}
  ~ScratchArea() {
    first.Empty();
    second.Empty();
  }
  struct RootRemover {
    std::string path;
    ~RootRemover() { ::rmdir(path.c_str()); }
  };
  std::string root;
  RootRemover remover{root};  // after both directories are gone
  ScratchDirectory first;
  ScratchDirectory second;
};

std::string DottedName(const DosFields& fields) {
  return std::string(DosName(fields).View());
}

// Every entry of a snapshot by host name, with its DOS name once all are named.
std::map<std::string, std::string> NamesByHostName(DosSnapshot& snapshot) {
  snapshot.NameEntriesMatching(*ParseDosPattern("*.*"));
  std::map<std::string, std::string> names;
  for (std::size_t i = 0; i < snapshot.Size(); ++i) {
    const DosFields* fields = snapshot.DosFieldsAt(i);
    Require(fields != nullptr, "*.* names every entry");
    names.emplace(snapshot.HostNameAt(i), DottedName(*fields));
  }
  return names;
}

// The names a search returns, "." and ".." apart, each once and in the order found.
struct Found {
  std::vector<std::string> names;
  std::vector<std::optional<DosEntryRef>> entries;  // beside the names
  std::vector<std::string> dots;
  std::uint16_t first_error = 0;
};

std::string RecordName(const FindRecord& record) {
  const char* name = reinterpret_cast<const char*>(record.bytes.data() + FindRecord::kName);
  return std::string(name, strnlen(name, 13));
}

Found Search(FindServices& find, const std::string& spec, std::uint16_t mask, std::size_t limit) {
  FindRecord record;
  find.SetTransferAddress(&record);
  Found found;
  found.first_error = find.FindFirst(spec, mask);
  for (std::uint16_t error = found.first_error; error == 0; error = find.FindNext()) {
    const std::string name = RecordName(record);
    find.CompleteRecord(record);
    Require(RecordName(record) == name, "completing a record keeps its name");
    if (name == "." || name == "..") {
      Require(found.names.empty(), "dots come before the entries");
      Require((mask & kAttrDirectory) != 0, "dots only come to a search for directories");
      Require(found.dots.empty() || (found.dots.back() == "." && name == ".."),
              "\".\" comes before \"..\", each once");
      found.dots.push_back(name);
      Require(!find.EntryOf(record).has_value(), "dots have no entry to open");
    } else {
      found.names.push_back(name);
      found.entries.push_back(find.EntryOf(record));
    }
    Require(found.names.size() <= limit, "a search comes to an end");
  }
  find.SetTransferAddress(nullptr);
  return found;
}

bool PassesMask(bool hidden, bool directory, std::uint16_t mask) {
  return (!hidden || (mask & kAttrHidden) != 0) && (!directory || (mask & kAttrDirectory) != 0);
}

// Whether a pattern, searched from the first scratch directory, stays inside the scratch area:
// its `..` may climb to the area's own directory (and so into the second one), never above.
// DOS resolves `.` and `..` in the text, so counting them is exact.
bool StaysInTheScratchArea(std::string_view pattern) {
  int depth = 0;  // 0: the first scratch directory, -1: the area
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pattern.find_first_of("\\/", start);
    const std::string_view component = pattern.substr(start, end - start);
    const bool name_part = end == std::string_view::npos;
    // A name part ".." looks at the directory above (its entry), so it counts as well.
    if (component == "..") {
      depth -= 1;
    } else if (!component.empty() && component != "." && !name_part) {
      depth += 1;
    }
    if (depth < -1) return false;
    if (name_part) return true;
    start = end + 1;
  }
}

void CheckDrive(std::uint16_t mask, const std::vector<std::string_view>& patterns,
                const std::vector<HostEntry>& entries, std::minstd_rand& random,
                ScratchArea& area) {
  // The eager names: the whole directory at once, in the order of the input.
  std::vector<std::string_view> host_names;
  std::map<std::string, bool> is_directory;
  for (const HostEntry& entry : entries) {
    host_names.push_back(entry.name);
    is_directory[entry.name] = entry.directory;
  }
  std::map<std::string, std::string> eager;
  {
    const std::vector<DosFields> fields = AssignDosFields(host_names);
    Require(fields.size() == host_names.size(), "one DOS name per host name");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      Require(fields[i] != kNoDosName, "every entry gets a DOS name");
      eager.emplace(host_names[i], DottedName(fields[i]));
    }
  }
  // Another order of the same names gives every host name the same DOS name.
  std::vector<std::string_view> shuffled = host_names;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  {
    const std::vector<DosFields> fields = AssignDosFields(shuffled);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      Require(DottedName(fields[i]) == eager.at(std::string(shuffled[i])),
              "DOS names do not depend on the order of the names");
    }
  }
  std::map<std::string, std::string> host_of;  // DOS name to host name
  for (const auto& [host, dos] : eager) {
    Require(IsValidDosName(dos) && dos == Upper(dos), "a DOS name is a valid uppercase 8.3 name");
    Require(host_of.emplace(dos, host).second, "no two entries share a DOS name");
  }

  DosSession session;
  Drive& drive = session.GetDrive();
  DosResult<DosSnapshot*> read = drive.SnapshotOf(area.first.Path());
  Require(read.Ok(), "the scratch directory reads");
  DosSnapshot& snapshot = *read.Value();
  Require(snapshot.Size() == entries.size(), "the snapshot holds every entry made");
  for (std::size_t i = 0; i < snapshot.Size(); ++i) {
    auto kind = is_directory.find(std::string(snapshot.HostNameAt(i)));
    Require(kind != is_directory.end(), "the snapshot holds only entries made");
    Require((snapshot.KindAt(i) == DosEntryKind::Directory) == kind->second,
            "an entry has the kind it was made with");
    Require(snapshot.DosFieldsAt(i) == nullptr, "nothing is named before it is asked for");
  }

  // Lazily, pattern by pattern, through the find services: each entry named so far has its
  // eager name, and each search finds exactly what the eager names say it should.
  const std::string prefix = area.first.Path() + "/";
  for (std::string_view pattern : patterns) {
    // A pattern with a separator searches another directory, as large as it may be.
    const bool elsewhere = pattern.find_first_of("\\/") != std::string_view::npos;
    const std::size_t limit = elsewhere ? kMostElsewhere : entries.size();
    const Found found = Search(session.Find(), prefix + std::string(pattern), mask, limit);
    const Found again = Search(session.Find(), prefix + std::string(pattern), mask, limit);
    Require(found.names == again.names && found.dots == again.dots &&
                found.first_error == again.first_error,
            "a search of the same snapshot finds the same again");
    for (std::size_t i = 0; i < snapshot.Size(); ++i) {
      if (const DosFields* fields = snapshot.DosFieldsAt(i)) {
        Require(DottedName(*fields) == eager.at(std::string(snapshot.HostNameAt(i))),
                "naming lazily gives the names naming eagerly gives");
      }
    }
    if (elsewhere) continue;
    const std::optional<DosFields> fields = ParseDosPattern(pattern);
    std::set<std::string> expected;
    // A name without wildcards that is a file's host name, as typed, is that file alone.
    const auto typed = pattern.find_first_of("*?") == std::string_view::npos
                           ? is_directory.find(std::string(pattern))
                           : is_directory.end();
    if (typed != is_directory.end() && !typed->second) {
      if (PassesMask(IsHiddenHostName(typed->first), false, mask)) {
        expected.insert(eager.at(typed->first));
      }
    } else if (fields) {
      for (const auto& [host, dos] : eager) {
        if (MatchesDosPattern(*fields, SplitDosName(dos)) &&
            PassesMask(IsHiddenHostName(host), is_directory.at(host), mask)) {
          expected.insert(dos);
        }
      }
    }
    const std::set<std::string> found_set(found.names.begin(), found.names.end());
    Require(found_set.size() == found.names.size(), "a search returns no entry twice");
    Require(found_set == expected, "a search finds the entries its pattern matches");
    Require(expected.empty() == (found.first_error != 0 || found.names.empty()),
            "a find-first fails only when nothing is to be found");
    Require(found.first_error == 0 || found.first_error == 2 || found.first_error == 3 ||
                found.first_error == 18,
            "a search in a readable directory fails only as not found");
    for (std::size_t i = 0; i < found.names.size(); ++i) {
      // The report opens the entry the search listed.
      Require(found.entries[i].has_value(), "a listed entry has its entry");
      const bool opened = drive.OpenListedFile(*found.entries[i]).Ok();
      Require(opened != is_directory.at(host_of.at(found.names[i])),
              "a listed file opens and a listed directory does not");
    }
  }

  // Every entry by its own DOS name, as a lookup and as the file spec of a find-first.
  for (const auto& [dos, host] : host_of) {
    const std::optional<std::size_t> index = snapshot.IndexOfDosName(dos);
    Require(index.has_value() && snapshot.HostNameAt(*index) == host,
            "an entry is found by its own DOS name");
    const Found found = Search(session.Find(), prefix + dos, kEverything, entries.size());
    Require(found.first_error == 0 && found.dots.empty() && found.names.size() == 1 &&
                found.names[0] == dos,
            "a find-first of an entry's exact name finds that entry alone");
  }
  Require(NamesByHostName(snapshot) == eager, "the snapshot's names are the eager names");

  // A fresh reading named by lookups alone, in another order.
  std::vector<std::pair<std::string, std::string>> lookups(host_of.begin(), host_of.end());
  std::shuffle(lookups.begin(), lookups.end(), random);
  Drive fresh;
  DosResult<DosSnapshot*> fresh_read = fresh.SnapshotOf(area.first.Path());
  Require(fresh_read.Ok(), "the scratch directory reads again");
  for (const auto& [dos, host] : lookups) {
    const std::optional<std::size_t> index = fresh_read.Value()->IndexOfDosName(dos);
    Require(index.has_value() && fresh_read.Value()->HostNameAt(*index) == host,
            "an entry is found by its own DOS name before its directory is named");
  }

  // The same names made in another order, named all at once first: the same names, and the
  // same entries found by each pattern.
  Drive other;
  DosResult<DosSnapshot*> other_read = other.SnapshotOf(area.second.Path());
  Require(other_read.Ok(), "the second scratch directory reads");
  Require(NamesByHostName(*other_read.Value()) == eager, "the names do not depend on the order");
}

}  // namespace
}  // namespace kirvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kirvo::fuzz;
  static ScratchArea area;
  if (size < 2) return 0;
  const std::uint16_t mask = data[0];
  const std::uint8_t directories = data[1];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t zero = bytes.find('\0');
  std::string_view pattern_text = bytes.substr(0, zero);
  std::string_view rest = zero == std::string_view::npos ? "" : bytes.substr(zero + 1);

  std::vector<std::string_view> patterns;
  while (patterns.size() < kMostPatterns) {
    const std::size_t end = pattern_text.find('/');
    const std::string_view pattern = pattern_text.substr(0, end);
    if (StaysInTheScratchArea(pattern)) patterns.push_back(pattern);
    if (end == std::string_view::npos) break;
    pattern_text.remove_prefix(end + 1);
  }

  // A directory holds each name once, and never "." or "..".
  std::vector<HostEntry> entries;
  std::set<std::string_view> unique;
  while (!rest.empty() && entries.size() < kMostNames) {
    const std::size_t end = rest.find_first_of(std::string_view("/\0", 2));
    const std::string_view name = rest.substr(0, end);
    if (!name.empty() && name.size() <= kLongestName && name != "." && name != ".." &&
        unique.insert(name).second) {
      const bool directory = ((directories >> (entries.size() % 8)) & 1) != 0;
      entries.push_back({std::string(name), directory});
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  // The first directory in the input's order, the second in the reverse order.
  std::vector<HostEntry> made;
  for (const HostEntry& entry : entries) {
    if (area.first.Make(entry)) made.push_back(entry);
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    Require(area.second.Make(*it), "a name made once can be made again");
  }
  std::minstd_rand random(static_cast<std::uint32_t>(size) * 31u + mask * 7u + directories);
  CheckDrive(mask, patterns, made, random, area);
  area.first.Empty();
  area.second.Empty();
  return 0;
}
