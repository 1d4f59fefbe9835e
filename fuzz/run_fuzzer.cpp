// The whole run, from the arguments to standard output and the exit status, over the memory
// host. The input builds a tree (files of every kind, sizes, times and contents, links, FIFOs,
// sockets, case twins, a large directory, a current directory deeper than PATH_MAX), a file spec
// that mostly names what is there (relative or absolute, C: or another drive, as typed, in
// another case or by DOS name, with . and ..), switches, and a fault plan. The expectation is
// built from the tree alone, by the rules the program follows, without the program's drive,
// find services, search, ordering or report; only the pure 8.3 naming (the aliases) is shared,
// not its matching: the expectation has its own.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_driver.hpp"
#include "dos/command_tail.hpp"
#include "dos/errors.hpp"
#include "dos/names.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/memory_host/machine_choice.hpp"
#include "fuzz/memory_host/memory_host.hpp"
#include "text/output.hpp"
#include "text/quote.hpp"

namespace kirvo::fuzz {
namespace {

constexpr std::size_t kMostNodes = 48;
constexpr std::size_t kMostBulk = 4200;
constexpr std::size_t kMostFiles = 2500;
constexpr std::size_t kPathLimit = 4096;
constexpr std::string_view kUsage = "KIRVO [drive:\\][path\\]filename.ext [/h] [/s]";

// A file spec's name as a pattern of 8.3 fields, by the rules of DOS wildcards: each field cut
// to its size, `*` fills the rest of its field with `?`, blank padded, letters in upper case;
// nothing for what is no pattern (a leading dot, a second dot, a blank, a control byte or a
// character DOS forbids). "." and ".." are the names themselves. The expectation's own, not the
// program's: a fault in the program's matching must not be repeated here.
std::optional<DosFields> PatternOf(std::string_view name) {
  DosFields fields;
  fields.fill(' ');
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), fields.begin());
    return fields;
  }
  if (!name.empty() && name.front() == '.') return std::nullopt;
  for (const char c : name) {
    if (c == ' ' || static_cast<unsigned char>(c) < 32) return std::nullopt;
    if (std::string_view("+,;=[]|<>\":\\/").find(c) != std::string_view::npos) return std::nullopt;
  }
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto fill = [&](std::string_view part, std::size_t first, std::size_t size) {
    for (std::size_t i = 0; i < size && i < part.size(); ++i) {
      if (part[i] == '*') {
        std::fill(fields.begin() + first + i, fields.begin() + first + size, '?');
        return;
      }
      fields[first + i] = AsciiUpper(part[i]);
    }
  };
  fill(name.substr(0, dot), 0, kDosBaseSize);
  if (dot != std::string_view::npos) fill(name.substr(dot + 1), kDosBaseSize, kDosExtensionSize);
  return fields;
}

// Each field position: `?` takes any character, else the same one.
bool PatternTakes(const DosFields& pattern, const DosFields& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

Node DirectoryNode() {
  Node directory;
  directory.kind = NodeKind::Directory;
  return directory;
}

// ---------------------------------------------------------------------------------------------
// Building the input.

const char* const kNames[] = {
    "MEMO.WPM",
    "memo.wpm",
    "Memo.wpm",
    "SIGNOFF",
    "signoff.",
    "My Letter Macro.wpm",
    "caf\xc3\xa9.wpm",
    "a.b.wpm",
    ".hidden.wpm",
    "ENVELOPE.WPM",
    "envelopex.wpm",
    "x.wpmx",
    "LONGDESC.WPM",
    "EDIT.EDM",
    "notes.txt",
    "SUB",
    "sub",
    "Sub",
    "Sub Dir",
    "SUBDIRECTORY",
    "subdirec",
    "s.ext",
    "S.EXTX",
    "ab~1",
    "AB~1.WPM",
    "-dash.wpm",
    "h",
    "s",
    "?",
    "a:b.wpm",
    "d.x",
    "WP51",
    "macros",
    "MACROS",
    ".wp",
    "..x",
    "x..",
    "~",
    "12345678.123",
    "\x01\x1b.wpm",
};

std::string NameFrom(FuzzedDataProvider& data) {
  const std::uint8_t choice = data.ConsumeIntegral<std::uint8_t>();
  std::string name;
  if (choice < 64) {
    name = data.ConsumeRandomLengthString(255);
  } else {
    name = kNames[choice % std::size(kNames)];
    if (choice >= 224) name += std::to_string(choice % 7);
  }
  // What a host name cannot hold.
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\0'; }),
             name.end());
  if (name.empty() || name == "." || name == "..") name = "N";
  return name.substr(0, 255);
}

std::int64_t TimeFrom(std::uint8_t choice) {
  switch (choice % 5) {
    case 0:
      return 315532800 - 86400;  // 1979-12-31
    case 1:
      return 4354819200 + 86400;  // 2108-01-01
    case 2:
      return 1700000000;
    case 3:
      return INT64_MAX;  // beyond what the host can break down
    default:
      return INT64_MIN;
  }
}

// The first bytes of a macro: signature, file type 1, and a description area.
std::string MacroContent(FuzzedDataProvider& data) {
  std::string head(128, '\0');
  head[0] = '\xff';
  head[1] = 'W';
  head[2] = 'P';
  head[3] = 'C';
  head[9] = 1;
  const std::string description = data.ConsumeRandomLengthString(100);
  const std::uint8_t start =
      data.ConsumeBool() ? 16 + data.ConsumeIntegral<std::uint8_t>() % 32 : 32;
  head[32] = static_cast<char>(start);
  head[4] = static_cast<char>(data.ConsumeBool() ? data.ConsumeIntegral<std::uint8_t>()
                                                 : start + description.size() + 1);
  for (std::size_t i = 0; i < description.size() && start + i < head.size(); ++i) {
    head[start + i] = description[i];
  }
  head.resize(data.ConsumeBool() ? 128 : data.ConsumeIntegralInRange<std::size_t>(0, 128));
  return head;
}

Node FileNode(FuzzedDataProvider& data) {
  Node file;
  file.kind = NodeKind::File;
  const std::uint8_t content = data.ConsumeIntegral<std::uint8_t>();
  if (content % 4 == 0) {
    file.content = data.ConsumeRandomLengthString(128);
  } else if (content % 4 != 3) {
    file.content = MacroContent(data);
  }
  switch (data.ConsumeIntegral<std::uint8_t>() % 6) {
    case 0:
      file.size = 0;  // as the pseudo-files of /proc say
      break;
    case 1:
      file.size = file.content.size() + data.ConsumeIntegral<std::uint8_t>();
      break;
    case 2:
      file.size = (std::uint64_t{1} << 32) + data.ConsumeIntegral<std::uint16_t>();
      break;
    default:
      file.size = file.content.size();
  }
  file.modified = TimeFrom(data.ConsumeIntegral<std::uint8_t>());
  file.owner_writable = data.ConsumeBool();
  return file;
}

const int kErrors[] = {EIO,     ENXIO,   ENOMEDIUM, ENODEV, EACCES,       EPERM,
                       ENOENT,  ENOTDIR, ELOOP,     ENOMEM, EMFILE,       EBADMSG,
                       EUCLEAN, EINTR,   EINVAL,    EAGAIN, ENAMETOOLONG, ESTALE};

struct Built {
  std::vector<std::string> arguments;
  bool hp = false;
  bool suppress = false;
  bool replace_target = false;
};

std::vector<std::size_t> DirectoriesOf(const MemoryHost& host) {
  std::vector<std::size_t> directories;
  for (std::size_t i = 0; i < host.Size(); ++i) {
    if (host.At(i).kind == NodeKind::Directory) directories.push_back(i);
  }
  return directories;
}

void BuildTree(FuzzedDataProvider& data, MemoryHost& host) {
  const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, kMostNodes);
  host.Reserve(1 + count + 1 + 24 + 1);  // the large directory makes room for its own
  for (std::size_t i = 0; i < count && data.remaining_bytes() > 0; ++i) {
    const std::vector<std::size_t> directories = DirectoriesOf(host);
    const std::size_t parent =
        directories[data.ConsumeIntegral<std::uint8_t>() % directories.size()];
    const std::uint8_t kind = data.ConsumeIntegral<std::uint8_t>();
    std::string name = NameFrom(data);
    Node node;
    switch (kind % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        node = FileNode(data);
        break;
      case 4:
      case 5:
      case 6:
        node.kind = NodeKind::Directory;
        node.modified = TimeFrom(kind);
        break;
      case 7:
      case 8: {
        node.kind = NodeKind::Link;
        const std::uint8_t target = data.ConsumeIntegral<std::uint8_t>();
        if (target % 4 == 0) {
          node.target = "nowhere";  // dangling
        } else if (target % 4 == 1) {
          node.target = name;  // a loop
        } else {
          const std::size_t to = data.ConsumeIntegral<std::uint8_t>() % host.Size();
          node.target = host.At(to).kind == NodeKind::Directory ? host.PathOf(to) : "../" + name;
          if (to != 0 && host.At(to).kind != NodeKind::Directory) {
            // A link to a file, by the file's name in its own directory.
            const std::size_t in = host.At(to).parent;
            for (const auto& [entry, number] : host.At(in).entries) {
              if (number == to) node.target = host.PathOf(in) + "/" + entry;
            }
          }
        }
        break;
      }
      default:
        node.kind = (kind & 16) != 0 ? NodeKind::Fifo : NodeKind::Socket;
    }
    node.listing_tells_type = (kind & 32) == 0 || (kind & 64) == 0;
    host.Add(parent, std::move(name), std::move(node));
  }

  // A large directory: past 4,096 entries (a chunk of entries), 64 KiB of names, or 2,500
  // matches.
  if (data.ConsumeIntegral<std::uint8_t>() >= 250) {
    const std::size_t entries = data.ConsumeIntegralInRange<std::size_t>(2490, kMostBulk);
    const bool long_names = data.ConsumeBool();
    const std::size_t macro_every = data.ConsumeIntegralInRange<std::size_t>(1, 2000);
    const std::vector<std::size_t> directories = DirectoriesOf(host);
    const std::size_t parent =
        directories[data.ConsumeIntegral<std::uint8_t>() % directories.size()];
    host.Reserve(host.Size() + 1 + entries + 24 + 1);
    const std::optional<std::size_t> bulk = host.Add(parent, "BULK", DirectoryNode());
    if (bulk) {
      for (std::size_t i = 0; i < entries; ++i) {
        Node file;
        if (i % macro_every == 0) {
          file.content = std::string("\xffWPC\x24\0\0\0\0\x01", 10) + std::string(22, '\0') +
                         "\x20M" + std::to_string(i);
          file.content.resize(128, '\0');
          file.size = 128;
        }
        std::string name =
            (long_names ? std::string(20, 'L') : std::string("F")) + std::to_string(i);
        host.Add(*bulk, name + (i % 3 == 0 ? ".wpm" : ".WPM"), std::move(file));
      }
    }
  }

  // A current directory deeper than PATH_MAX, or any directory.
  const std::vector<std::size_t> directories = DirectoriesOf(host);
  std::size_t current = directories[data.ConsumeIntegral<std::uint8_t>() % directories.size()];
  if (data.ConsumeIntegral<std::uint8_t>() >= 224) {
    const std::size_t depth = data.ConsumeIntegralInRange<std::size_t>(1, 24);
    for (std::size_t i = 0; i < depth; ++i) {
      const std::optional<std::size_t> deeper =
          host.Add(current, std::string(200, static_cast<char>('a' + i % 26)), DirectoryNode());
      if (!deeper) break;
      current = *deeper;
    }
    // Something to find down there.
    Node memo;
    memo.content = MacroContent(data);
    memo.size = memo.content.size();
    host.Add(current, "DEEP.WPM", std::move(memo));
  }
  host.SetCurrent(current);
}

// Blanks and CRs out of a file spec's piece: how the shell's argument is cut at them is the
// command-line fuzzer's concern, and what follows them is no part of the search.
std::string Typable(std::string text) {
  for (char& c : text) {
    if (c == ' ' || c == '\r') c = '_';
  }
  return text;
}

// Names a host entry might be typed as.
std::string Spelled(std::string_view name, std::uint8_t how, const DosFields* dos) {
  std::string spelled(name);
  switch (how % 5) {
    case 1:
      for (char& c : spelled) c = AsciiUpper(c);
      break;
    case 2:
      for (char& c : spelled) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      break;
    case 3:
      for (char& c : spelled) {
        if (c >= 'a' && c <= 'z') {
          c = static_cast<char>(c - 32);
        } else if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c + 32);
        }
      }
      break;
    case 4:
      if (dos != nullptr) spelled = std::string(DosName(*dos).View());
      break;
    default:
      break;
  }
  // A blank, a backslash, a CR or a zero byte cannot be typed inside one file spec component.
  if (spelled.find_first_of(std::string_view(" \\\r\0", 4)) != std::string::npos &&
      dos != nullptr) {
    spelled = std::string(DosName(*dos).View());
  }
  return Typable(spelled);
}

// What a directory's reading holds: entries that are files or directories once links are
// followed, with that kind.
struct Seen {
  std::size_t index = 0;  // in the directory's entries
  std::string_view name;
  std::size_t node = 0;
  bool directory = false;
};

// The tree as a search sees it, each directory worked out once.
class TreeView {
 public:
  explicit TreeView(const MemoryHost& host) : host(host) {}
  const std::vector<Seen>& SeenIn(std::size_t directory);
  // The DOS names of a directory's entries as a search sees them, by entry index.
  const std::vector<std::optional<DosFields>>& DosNamesIn(std::size_t directory);

  const MemoryHost& host;

 private:
  std::map<std::size_t, std::vector<Seen>> seen_;
  std::map<std::size_t, std::vector<std::optional<DosFields>>> names_;
};

Built BuildArguments(FuzzedDataProvider& data, TreeView& view) {
  const MemoryHost& host = view.host;
  Built built;
  std::string spec;
  std::size_t cursor = host.Current();
  switch (data.ConsumeIntegral<std::uint8_t>() % 8) {
    case 0:
      spec = "\\";
      cursor = MemoryHost::kRoot;
      break;
    case 1:
      spec = "/";
      cursor = MemoryHost::kRoot;
      break;
    case 2:
      spec = "C:";
      break;
    case 3:
      spec = "c:\\";
      cursor = MemoryHost::kRoot;
      break;
    case 4:
      spec = data.ConsumeBool() ? "D:" : "z:\\";
      break;
    default:
      break;
  }
  const std::size_t steps = data.ConsumeIntegralInRange<std::size_t>(0, 6);
  for (std::size_t i = 0; i < steps; ++i) {
    const std::uint8_t step = data.ConsumeIntegral<std::uint8_t>();
    const char separator = data.ConsumeBool() ? '\\' : '/';
    const Node& at = host.At(cursor);
    std::vector<std::size_t> subdirectories;
    for (std::size_t e = 0; e < at.entries.size(); ++e) {
      const NodeKind kind = host.At(at.entries[e].second).kind;
      if (kind == NodeKind::Directory || kind == NodeKind::Link) subdirectories.push_back(e);
    }
    if (step % 8 < 4 && !subdirectories.empty()) {
      const std::size_t e =
          subdirectories[data.ConsumeIntegral<std::uint8_t>() % subdirectories.size()];
      const std::vector<std::optional<DosFields>>& names = view.DosNamesIn(cursor);
      const std::optional<DosFields>& dos = names[e];
      spec +=
          Spelled(at.entries[e].first, data.ConsumeIntegral<std::uint8_t>(), dos ? &*dos : nullptr);
      const Lookup next = host.Resolve(cursor, at.entries[e].first);
      if (next.error == 0 && host.At(next.node).kind == NodeKind::Directory) cursor = next.node;
    } else if (step % 8 == 4) {
      spec += ".";
    } else if (step % 8 == 5) {
      spec += "..";
      cursor = host.At(cursor).parent;
    } else if (step % 8 == 6) {
      spec += Typable(NameFrom(data));
    } else {
      spec += "NODIR";
    }
    spec.push_back(separator);
  }
  const std::uint8_t pattern = data.ConsumeIntegral<std::uint8_t>();
  const Node& at = host.At(cursor);
  std::string name;
  switch (pattern % 10) {
    case 0:
      name = "*.*";
      break;
    case 1:
      name = "*.WPM";
      break;
    case 2:
      name = "*.wpm";
      break;
    case 3:
      name = "*";
      break;
    case 4:
    case 5:
      if (!at.entries.empty()) {
        const std::size_t e = data.ConsumeIntegral<std::uint8_t>() % at.entries.size();
        const std::vector<std::optional<DosFields>>& names = view.DosNamesIn(cursor);
        name = Spelled(at.entries[e].first, pattern / 10, names[e] ? &*names[e] : nullptr);
      }
      break;
    case 6:
      name = Typable(data.ConsumeRandomLengthString(20));
      name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
      break;
    case 7:
      name = "????????.???";
      break;
    case 8:
      name = "*.w?m";
      // A '?' inside the extension of a name that is there, a letter after it: only the files
      // whose extension has that first and last letter match, not every one of that first
      // letter.
      if (pattern / 10 % 2 == 1 && !at.entries.empty()) {
        const std::size_t e = data.ConsumeIntegral<std::uint8_t>() % at.entries.size();
        const std::vector<std::optional<DosFields>>& names = view.DosNamesIn(cursor);
        if (names[e] && (*names[e])[kDosBaseSize + 2] != ' ') {
          std::string extension(names[e]->begin() + kDosBaseSize, names[e]->end());
          extension[1] = '?';
          // Or another last letter: that name itself no longer matches.
          if (pattern / 20 % 2 == 1) extension[2] = extension[2] == 'X' ? 'Y' : 'X';
          name = "*." + extension;
        }
      }
      break;
    default:
      break;  // the directory alone
  }
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  // A one-letter switch of the program's own after a slash would be glued to the file spec.
  if (name.size() == 1 && std::string_view("hHsS?").find(name[0]) != std::string_view::npos &&
      !spec.empty() && spec.back() == '/') {
    spec.back() = '\\';
  }
  spec += name;
  if (data.ConsumeIntegral<std::uint8_t>() == 255) spec += std::string(4100, 'x');
  // A file spec that starts like an option is one on the command line; other fuzzers cover those.
  if (!spec.empty() && spec.front() == '-') spec.insert(0, ".\\");
  built.arguments.push_back(spec);
  const std::uint8_t switches = data.ConsumeIntegral<std::uint8_t>();
  if ((switches & 1) != 0) built.arguments.push_back((switches & 4) != 0 ? "/S" : "/s");
  if ((switches & 2) != 0) built.arguments.push_back((switches & 8) != 0 ? "/H" : "/h");
  if ((switches & 16) != 0)
    std::swap(built.arguments.back(), built.arguments[built.arguments.size() > 2 ? 1 : 0]);
  built.replace_target = (switches & 96) == 96;
  return built;
}

// ---------------------------------------------------------------------------------------------
// The expectation: the same rules, stated on the tree.

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

const std::vector<Seen>& TreeView::SeenIn(std::size_t directory) {
  if (const auto known = seen_.find(directory); known != seen_.end()) return known->second;
  std::vector<Seen>& seen = seen_[directory];
  const Node& at = host.At(directory);
  for (std::size_t i = 0; i < at.entries.size(); ++i) {
    const Lookup found = host.Resolve(directory, at.entries[i].first);
    if (found.error != 0) continue;
    const NodeKind kind = host.At(found.node).kind;
    if (kind != NodeKind::File && kind != NodeKind::Directory) continue;
    seen.push_back({i, at.entries[i].first, found.node, kind == NodeKind::Directory});
  }
  return seen;
}

const std::vector<std::optional<DosFields>>& TreeView::DosNamesIn(std::size_t directory) {
  if (const auto known = names_.find(directory); known != names_.end()) return known->second;
  const std::vector<Seen>& seen = SeenIn(directory);
  std::vector<std::string_view> names;
  for (const Seen& s : seen) names.push_back(s.name);
  const std::vector<DosFields> fields = AssignDosFields(names);
  std::vector<std::optional<DosFields>>& by_index = names_[directory];
  by_index.resize(host.At(directory).entries.size());
  for (std::size_t i = 0; i < seen.size(); ++i) by_index[seen[i].index] = fields[i];
  return by_index;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return Upper(a) == Upper(b);
}

std::string CutToEightThree(std::string_view component) {
  while (!component.empty() && component.back() == '.') component.remove_suffix(1);
  const std::size_t dot = component.find('.');
  std::string cut(component.substr(0, std::min<std::size_t>(dot, 8)));
  if (dot != std::string_view::npos) cut += "." + std::string(component.substr(dot + 1, 3));
  return cut;
}

std::string Dotted(const DosFields& fields) {
  return std::string(DosName(fields).View());
}

// The directory a DOS directory part names, or the DOS error.
struct Resolved {
  int error = 0;  // DOS error number
  std::size_t node = 0;
  bool relative_to_current = false;            // reached without a name: "."
  std::vector<std::size_t> listed_for_lookup;  // directories read to find a name in them
};

Resolved NotResolved(int error) {
  Resolved resolved;
  resolved.error = error;
  return resolved;
}

Resolved ResolveDirectory(TreeView& view, std::string_view dos, std::string_view typed) {
  const MemoryHost& host = view.host;
  std::size_t offset = 0;
  if (dos.size() >= 2 && dos[1] == ':') {
    if (AsciiUpper(dos[0]) != 'C') return NotResolved(15);
    offset = 2;
  }
  if (dos.size() - offset >= kPathLimit) return NotResolved(3);
  std::size_t at = host.Current();
  bool current = true;
  if (offset < dos.size() && IsSeparator(dos[offset])) {
    at = MemoryHost::kRoot;
    current = false;
    ++offset;
  }
  struct Component {
    std::string_view typed, upper;
  };
  std::vector<Component> components;
  for (;;) {
    std::size_t end = offset;
    while (end < dos.size() && !IsSeparator(dos[end])) ++end;
    const bool last = end == dos.size();
    const Component c{typed.substr(offset, end - offset), dos.substr(offset, end - offset)};
    if (last && c.upper.empty()) break;
    if (c.upper.empty()) return NotResolved(3);
    if (c.upper == "..") {
      if (!components.empty()) {
        components.pop_back();
      } else {
        if (at == MemoryHost::kRoot) return NotResolved(3);
        at = host.At(at).parent;
        current = false;
      }
    } else if (c.upper != ".") {
      components.push_back(c);
    }
    if (last) break;
    offset = end + 1;
  }
  Resolved result;
  for (const Component& c : components) {
    current = false;
    std::optional<std::size_t> found;
    for (std::string_view exact : {c.typed, c.upper}) {
      const Lookup direct = host.Resolve(at, exact);
      if (direct.error == 0 && host.At(direct.node).kind == NodeKind::Directory) {
        found = direct.node;
        break;
      }
    }
    if (!found) {
      result.listed_for_lookup.push_back(at);
      std::optional<Seen> best;
      const std::vector<Seen>& seen = view.SeenIn(at);
      for (const Seen& s : seen) {
        if (s.directory && SameIgnoringCase(s.name, c.upper) && (!best || s.name < best->name))
          best = s;
      }
      if (best) found = best->node;
    }
    if (!found) {
      const std::vector<std::optional<DosFields>>& names = view.DosNamesIn(at);
      const std::string wanted = Upper(CutToEightThree(c.upper));
      const std::vector<Seen>& seen = view.SeenIn(at);
      for (const Seen& s : seen) {
        if (s.directory && Dotted(*names[s.index]) == wanted) found = s.node;
      }
    }
    if (!found) return NotResolved(3);
    at = *found;
  }
  result.node = at;
  result.relative_to_current = current;
  return result;
}

struct Listed {
  std::string key;  // extension padded to 3, then the base
  std::string base, extension;
  std::size_t node = 0;
};

// The fatal report's message and place.
std::string FatalReport(int host_error, std::string_view address) {
  std::string message;
  switch (DosErrorOfHost(host_error)) {
    case DosError::FileNotFound:
      message = "File not found";
      break;
    case DosError::PathNotFound:
      message = "Path not found";
      break;
    case DosError::AccessDenied:
      message = "Permission denied";
      break;
    case DosError::DriveNotReady:
      message = "Disk not ready";
      break;
    case DosError::GeneralFailure:
      message = "Device I/O error";
      break;
    case DosError::DataError:
      message = "Disk-media error";
      break;
    case DosError::NotEnoughMemory:
      message = "Out of memory";
      break;
    default:
      message = "Path/File access error";
  }
  return "\r\n" + message + " in module KIRVO    at address " + std::string(address) + "\r\n";
}

std::string Description(const std::string& head) {
  const int end = static_cast<unsigned char>(head[4]);
  const int start = static_cast<unsigned char>(head[32]);
  if (end - start - 1 < 1) return {};
  std::string description;
  for (int at = start; at < end - 1 && at < 128 && head[static_cast<std::size_t>(at)] != 0; ++at) {
    description.push_back(head[static_cast<std::size_t>(at)]);
  }
  return description;
}

struct Expected {
  std::string out;
  int status = 0;
  std::string err;
  bool checked = true;  // false: only the general invariants hold for this input
};

// The word DOS gets for an argument.
std::string WordOf(std::string_view argument) {
  const bool switch_word =
      argument.find('/') == std::string_view::npos ||
      (argument.size() % 2 == 0 &&
       [&] {
         for (std::size_t i = 0; i < argument.size(); i += 2) {
           if (argument[i] != '/') return false;
         }
         return true;
       }()) ||
      (argument.front() == '/' && argument.find_first_of("/.*?", 1) == std::string_view::npos);
  std::string word(argument);
  if (!switch_word) std::replace(word.begin(), word.end(), '/', '\\');
  return word;
}

// Faults that end a listed file's opening or reading, by the file's place in the listing (1:
// the first listed), and one that ended a directory's listing (all listings are read by the
// counting pass, before anything is listed).
struct FileFaults {
  std::vector<std::pair<std::size_t, int>> open, read;
  int listing = 0;
  std::size_t listing_node = 0;  // the directory whose listing failed
};

// The command line as the program reads it.
struct Parsed {
  bool help = false;
  bool invalid = false;
  bool hp = false;
  bool suppress = false;
  std::string spec, typed, file_path, argument;
  std::size_t directory_size = 0;  // of the file spec, as the find services split it
};

Parsed Parse(const Built& built) {
  Parsed p;
  std::string tail;
  for (std::size_t i = 0; i < built.arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += WordOf(built.arguments[i]);
  }
  const std::size_t first = tail.find_first_not_of(' ');
  std::string spelled = first == std::string::npos ? std::string() : tail.substr(first);
  spelled = spelled.substr(0, spelled.find_first_of(std::string_view("\r\0", 2)));
  const std::string line = Upper(spelled);
  std::string trimmed = line;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  if (trimmed.empty() || trimmed.find("/?") != std::string::npos) {
    p.help = true;
    return p;
  }
  if (trimmed.front() == '/') {
    p.invalid = true;
    return p;
  }
  p.hp = line.find("/H") != std::string::npos;
  p.suppress = line.find("/S") != std::string::npos;
  p.spec = trimmed.substr(0, trimmed.find(' '));
  p.typed = spelled.substr(0, p.spec.size());
  const std::size_t last_mark = p.spec.find_last_of("\\:");
  p.file_path = last_mark == std::string::npos ? "" : p.spec.substr(0, last_mark + 1);
  // The argument whose word starts the tail.
  std::size_t at = 0;
  for (const std::string& argument : built.arguments) {
    const std::size_t end = at + WordOf(argument).size();
    if (first >= at && first < end) {
      p.argument = argument;
      break;
    }
    at = end + 1;
  }
  const std::size_t separator = p.spec.find_last_of("\\/");
  p.directory_size = separator != std::string::npos           ? separator + 1
                     : p.spec.size() >= 2 && p.spec[1] == ':' ? 2
                                                              : 0;
  return p;
}

Resolved ResolveSpecDirectory(TreeView& view, const Parsed& p) {
  return ResolveDirectory(view, std::string_view(p.spec).substr(0, p.directory_size),
                          std::string_view(p.typed).substr(0, p.directory_size));
}

// `resolved`: the file spec's directory as it was found before the run (a directory the run
// replaced is found elsewhere after it).
Expected Expect(TreeView& view, const Built& built, const Resolved& resolved,
                const FileFaults& faults, bool target_replaced, bool both_terminals) {
  Expected e;
  const MemoryHost& host = view.host;
  const Parsed p = Parse(built);
  if (p.help) {
    e.checked = false;  // the help screen
    return e;
  }
  if (p.invalid) {
    e.out = "Invalid command\r\n" + std::string(kUsage);
    e.status = 2;
    return e;
  }
  const bool hp = p.hp;
  const bool suppress = p.suppress;
  const std::string& spec = p.spec;
  const std::string& file_path = p.file_path;
  const std::string& argument = p.argument;

  const std::size_t directory_size = p.directory_size;
  int error = resolved.error;
  if (faults.listing != 0 && error != 15) {
    // The listing that failed was on the way or the searched directory's own. When it was the
    // searched directory's own (or that of the directory that took its place once it was
    // read), a name that can only be a host name as typed is not found; when that directory
    // was also read on the way (a link back to it), it is not known which reading failed.
    const std::vector<std::size_t>& on_the_way = resolved.listed_for_lookup;
    const bool also_on_the_way =
        std::find(on_the_way.begin(), on_the_way.end(), resolved.node) != on_the_way.end();
    const std::string name_part = spec.substr(directory_size);
    const std::string typed_part = p.typed.substr(std::min(directory_size, p.typed.size()));
    const bool searched_directory = faults.listing_node == resolved.node ||
                                    faults.listing_node == host.Replacement(resolved.node);
    if (resolved.error == 0 && searched_directory && !name_part.empty() &&
        spec.size() < kPathLimit && !PatternOf(name_part) &&
        typed_part.find_first_of("*?") == std::string::npos) {
      if (also_on_the_way) {
        e.checked = false;
        return e;
      }
      e.out = "File(s) not found\r\n" + std::string(kUsage);
      e.status = 1;
      return e;
    }
    const DosError failure = AsPathError(DosErrorOfHost(faults.listing));
    if (failure == DosError::NotEnoughMemory || failure == DosError::TooManyOpenFiles) {
      e.out = FatalReport(faults.listing, "1A2F:0286");
      e.status = 2;
      return e;
    }
    if (failure == DosError::PathNotFound) {
      e.out = "Directory not found " + file_path + "\r\n" + std::string(kUsage);
      e.status = 2;
      return e;
    }
    e.out = "Files not found\r\n" + std::string(kUsage);
    e.status = 2;
    const std::string typed_spec = argument.size() >= file_path.size() ? argument : p.typed;
    const std::string directory = typed_spec.substr(0, file_path.size());
    e.err = std::string(both_terminals ? "\n" : "") + "kirvo: cannot read directory " +
            QuotedForDiagnostic(directory.empty() ? "." : directory) + ": " +
            std::strerror(faults.listing) + "\n";
    return e;
  }
  const std::string name = spec.substr(directory_size);
  std::optional<DosFields> pattern;
  if (error == 0 && spec.size() >= kPathLimit) error = 3;
  if (error == 0 && name.empty()) error = 18;
  // A name without wildcards that is a file's host name exactly as typed finds that file, by
  // its DOS name.
  const std::string typed_name = p.typed.substr(std::min(directory_size, p.typed.size()));
  const bool as_typed = typed_name.find_first_of("*?") == std::string::npos;
  if (error == 0) {
    pattern = PatternOf(name);
    if (as_typed) {
      for (const Seen& s : view.SeenIn(resolved.node)) {
        if (!s.directory && s.name == typed_name) {
          pattern = *view.DosNamesIn(resolved.node)[s.index];
          break;
        }
      }
    }
    if (!pattern) error = 2;
  }
  if (error == 15) {
    e.out = "Files not found\r\n" + std::string(kUsage);
    e.status = 2;
    e.err = std::string(both_terminals ? "\n" : "") + "kirvo: no drive " +
            QuotedForDiagnostic(file_path.substr(0, 2)) + "; C: is the only drive, its root is /\n";
    return e;
  }
  if (error == 3) {
    e.out = "Directory not found " + file_path + "\r\n" + std::string(kUsage);
    e.status = 2;
    return e;
  }
  if (error == 2) {
    e.out = "File(s) not found\r\n" + std::string(kUsage);
    e.status = 1;
    return e;
  }

  std::vector<Listed> listed;
  if (error == 0) {
    const std::vector<std::optional<DosFields>>& names = view.DosNamesIn(resolved.node);
    for (const Seen& s : view.SeenIn(resolved.node)) {
      if (s.directory || s.name.front() == '.') continue;
      if (!PatternTakes(*pattern, *names[s.index])) continue;
      const std::string dotted = Dotted(*names[s.index]);
      const std::size_t dot = dotted.find('.');
      Listed l;
      l.base = dotted.substr(0, dot);
      l.extension = dot == std::string::npos ? "" : dotted.substr(dot + 1);
      l.key = l.extension + std::string(3 - l.extension.size(), ' ') + l.base;
      l.node = s.node;
      listed.push_back(std::move(l));
    }
  }
  if (listed.size() > kMostFiles) {
    e.out = "Too many files in directory";
    e.status = 2;
    return e;
  }
  if (listed.empty()) {
    e.out = "Files not found\r\n" + std::string(kUsage);
    e.status = 1;
    return e;
  }
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.key < b.key; });
  // The searched directory replaced once read is found missing when a listed file is opened,
  // unless it was read first on the way to another name (a link back to it), when its own
  // reading was already of the directory that took its place.
  const std::vector<std::size_t>& on_the_way = resolved.listed_for_lookup;
  const bool read_on_the_way =
      std::find(on_the_way.begin(), on_the_way.end(), resolved.node) != on_the_way.end();
  if (target_replaced && !read_on_the_way && !resolved.relative_to_current &&
      resolved.node != MemoryHost::kRoot) {
    e.out = FatalReport(ENOTDIR, "1A2F:03C4");  // another directory in its place
    e.status = 2;
    return e;
  }
  int macros = 0;
  std::size_t place = 0;
  for (const Listed& l : listed) {
    ++place;
    auto fault_on = [&](const std::vector<std::pair<std::size_t, int>>& list) -> int {
      for (const auto& [at, number] : list) {
        if (at == place) return number;
      }
      return 0;
    };
    if (const int open_error = fault_on(faults.open)) {
      e.out += FatalReport(open_error, "1A2F:03C4");
      e.status = 2;
      return e;
    }
    const Node& file = host.At(l.node);
    std::string head(128, '\0');
    const std::size_t wanted = std::min<std::uint64_t>(file.size, 128);
    const bool read = wanted != 0;
    std::copy_n(file.content.begin(), std::min(wanted, file.content.size()), head.begin());
    if (const int read_error = read ? fault_on(faults.read) : 0) {
      e.out += FatalReport(read_error, "1A2F:0412");
      e.status = 2;
      return e;
    }
    const bool macro =
        head[0] == '\xff' && head[1] == 'W' && head[2] == 'P' && head[3] == 'C' && head[9] == 1;
    if (!macro) continue;
    if (macros++ == 0) {
      if (hp)
        e.out +=
            "\x1b"
            "E\x1b&a7L\x1b&l5E\x1b&l55F\x1b&k0S";
      if (!suppress) {
        e.out += "FILENAME        MACRO DESCRIPTION\r\n";
        e.out += "------------    ---------------------------------------\r\n";
      }
    }
    e.out += l.base + std::string(9 - l.base.size(), ' ') + l.extension +
             std::string(4 - l.extension.size(), ' ') + "   " + Description(head) + "\r\n";
  }
  e.out += macros != 0 ? "\r\n" : "No macros found";
  if (hp) e.out += "\f";
  e.status = macros != 0 ? 0 : 1;
  return e;
}

// The ends a run may come to, whatever failed on the way.
bool IsAnEnding(const std::string& out, int status) {
  if (status < 0 || status > 2) return false;
  const std::string usage(kUsage);
  for (std::string_view message : {"Files not found\r\n", "File(s) not found\r\n"}) {
    if (out == std::string(message) + usage) return true;
  }
  if (out.starts_with("Directory not found ") && out.ends_with(usage)) return status == 2;
  if (out == "Too many files in directory") return status == 2;
  if (out.find(" in module KIRVO    at address 1A2F:") != std::string::npos) return status == 2;
  if (out.ends_with("No macros found") || out.ends_with("No macros found\f")) return status == 1;
  return out.ends_with("\r\n\r\n") || out.ends_with("\r\n\r\n\f");
}

struct Setup {
  Setup() {
    // A fatal report waits for a key only on a terminal; a fuzzer never waits.
    if (::isatty(STDIN_FILENO) != 0) {
      const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null >= 0) ::dup2(null, STDIN_FILENO);
    }
    both_terminals = ::isatty(STDOUT_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0;
    show = std::getenv("KIRVO_FUZZ_SHOW") != nullptr;
  }
  bool both_terminals = false;
  bool show = false;  // every checked run's arguments and outputs on standard error
};

}  // namespace
}  // namespace kirvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kirvo;
  using namespace kirvo::fuzz;
  static const Setup setup;
  FuzzedDataProvider input(data, size);
  MemoryHost host;
  SetMemoryHost(&host);
  BuildTree(input, host);
  // The tree as a search sees it, worked out once for building the file spec and the expectation. A
  // directory replaced by the run has the same entries, so what is known of it holds.
  TreeView view(host);
  const Built built = BuildArguments(input, view);
  host.SetReadChunk(input.ConsumeIntegralInRange<std::size_t>(0, 7));
  const std::size_t faults = input.ConsumeIntegralInRange<std::size_t>(0, 3);
  PlanFaults(host, input, faults, 64, kErrors);
  ChooseMachine(host, input);

  std::vector<std::string_view> arguments(built.arguments.begin(), built.arguments.end());
  const CommandTail tail = CommandTailFromArguments(arguments);
  // The directory the search reads, replaced once it is read when the input says so.
  bool replaced = false;
  Resolved resolved;
  if (const Parsed parsed = Parse(built); !parsed.help && !parsed.invalid) {
    resolved = ResolveSpecDirectory(view, parsed);
    if (built.replace_target && resolved.error == 0) {
      host.ReplaceAfterReading(resolved.node);
      replaced = true;
    }
  }

  CapturedOutput captured;
  OutputWriter out(captured);
  const int status = static_cast<int>(RunSteps(tail, out));
  Require(host.OpenDescriptors() == 0, "every descriptor is closed when the run ends");
  // The prompt ends the output where there is one; a description may hold its words.
  Require(!captured.Bytes().ends_with("Hit any key to return to system\r\n"),
          "a fuzzer never waits for a key");

  // What happened to the fault plan decides what can be expected exactly.
  FileFaults file_faults;
  bool other_faults = false;
  for (const FiredFault& fired : host.Fired()) {
    const FaultEffect effect = EffectOf(fired);
    // The host tried again or went another way: nothing changed.
    if (effect == FaultEffect::None) continue;
    if (effect == FaultEffect::FileFails && fired.site == FaultSite::FileRead) {
      file_faults.read.emplace_back(fired.file_openings, fired.plan.error);
    } else if (effect == FaultEffect::FileFails) {
      file_faults.open.emplace_back(fired.file_openings, fired.plan.error);
    } else if (fired.plan.call == HostCall::Getdents && file_faults.listing == 0) {
      file_faults.listing = fired.plan.error;
      file_faults.listing_node = fired.node;
    } else {
      other_faults = true;
    }
  }

  Expected expected = Expect(view, built, resolved, file_faults, replaced, setup.both_terminals);
  if (file_faults.listing != 0) {
    // After "Files not found" and "File(s) not found" the hint for a file spec that names a
    // directory reads directories too: a listing that failed there changed nothing but the hint.
    FileFaults without = file_faults;
    without.listing = 0;
    const Expected plain = Expect(view, built, resolved, without, replaced, setup.both_terminals);
    if (plain.status == 1 &&
        (plain.out.starts_with("Files not found") || plain.out.starts_with("File(s) not found"))) {
      expected.checked = false;
    }
  }
  if (!other_faults && expected.checked) {
    if (captured.Bytes() != expected.out || status != expected.status || setup.show) {
      std::fprintf(stderr, "tree (current %zu, replaced %d):\n", host.Current(),
                   static_cast<int>(replaced));
      for (std::size_t n = 0; n < host.Size(); ++n) {
        for (const auto& [name, node] : host.At(n).entries) {
          const Node& entry = host.At(node);
          std::fprintf(stderr, "  %zu/%s -> %zu kind %d%s%s\n", n, name.c_str(), node,
                       static_cast<int>(entry.kind), entry.target.empty() ? "" : " to ",
                       entry.target.c_str());
        }
      }
      std::fprintf(stderr, "arguments:");
      for (const std::string& a : built.arguments) std::fprintf(stderr, " [%s]", a.c_str());
      for (const FiredFault& fired : host.Fired()) {
        std::fprintf(stderr, "\nfault: call %d #%u errno %d in %.*s (site %d) on node %zu [%s]",
                     static_cast<int>(fired.plan.call), fired.plan.nth, fired.plan.error,
                     static_cast<int>(fired.function.size()), fired.function.data(),
                     static_cast<int>(fired.site), fired.node, fired.name.c_str());
      }
      std::fprintf(stderr, "\nexpected (%d): [%s]\n[%s]\ngot (%d): [%s]\n[%s]\n", expected.status,
                   expected.out.c_str(), expected.err.c_str(), status, captured.Bytes().c_str(),
                   host.StandardError().c_str());
    }
    Require(captured.Bytes() == expected.out, "standard output is the one expected of the tree");
    Require(status == expected.status, "the exit status is the one expected of the tree");
    // Standard error: whole lines, among them the ones expected; what else the program says
    // there (repetitions, hints) is the end-to-end tests' concern.
    const std::string& err = host.StandardError();
    Require(err.empty() || err.back() == '\n', "standard error holds whole lines");
    for (std::size_t at = 0; at < expected.err.size();) {
      const std::size_t end = expected.err.find('\n', at);
      const std::string line = expected.err.substr(at, end - at + 1);
      Require(err.find(line) != std::string::npos, "standard error has the lines expected");
      at = end + 1;
    }
  } else {
    Require(IsAnEnding(captured.Bytes(), status) || !expected.checked,
            "a run that met a host fault ends in one of the endings");
  }
  SetMemoryHost(nullptr);
  return 0;
}
