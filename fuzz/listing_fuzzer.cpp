// The Linux listing (ListArchive) over the memory host. The input builds a tree (macros and
// other files, directories of any depth and width, links to files and directories, dangling and
// looping links, FIFOs, sockets, a directory bound in a second place or inside itself, names of
// any byte, entries whose listing does not tell their type, unreadable files and directories),
// the paths named, the options of the listing (-r, -R, --json, -l, -Z, -e, -F, -i, -v,
// --exclude-dir) and a fault plan. The expectation is built from the tree alone by the rules of
// the README and the manual: its own walk, its own order, its own macro test, description and
// code page 437 table; only the pure quoting of names in diagnostics (text/quote) is shared.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <variant>
#include <vector>

#include "archive/archive_walk.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/json_check.hpp"
#include "fuzz/memory_host/machine_choice.hpp"
#include "fuzz/memory_host/memory_host.hpp"
#include "text/output.hpp"
#include "text/quote.hpp"

namespace kirvo::fuzz {
namespace {

constexpr std::size_t kMostNodes = 64;
// A directory of more macros than the listing reads in turn before its head readers start.
constexpr std::size_t kMostBulk = 24;
constexpr std::size_t kMostDepth = 12;
// A chain of directories of long names: deeper than the walk keeps open (it opens the levels it
// let go again when it climbs back) and, named, longer than one system call takes (PATH_MAX).
constexpr std::size_t kFewestChained = 12;
constexpr std::size_t kMostChained = 20;
constexpr std::size_t kShortestChainName = 200;
constexpr std::size_t kLongestChainName = 255;

// Code page 437 as a DOS screen shows it: control bytes as their pictures, TAB kept.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x0009, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string ShownText(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) PutUtf8(text, kCp437[static_cast<unsigned char>(c)]);
  return text;
}

std::string Base64Of(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kDigits[(group >> 18) & 63]);
    out.push_back(kDigits[(group >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[group & 63] : '=');
  }
  return out;
}

// Times and how a JSON record writes them.
struct Time {
  std::int64_t seconds;
  const char* rfc3339;  // nullptr: null
};
constexpr Time kTimes[] = {{0, "1970-01-01T00:00:00Z"}, {1798000000, "2026-12-23T04:26:40Z"},
                           {-62167219201, nullptr},     {253402300799, "9999-12-31T23:59:59Z"},
                           {253402300800, nullptr},     {-62167219200, "0000-01-01T00:00:00Z"}};

const int kErrors[] = {EIO, EACCES, ENOENT, ENOTDIR, ELOOP, EINTR, ENOMEM, EMFILE, ESTALE};

// ---------------------------------------------------------------------------------------------
// Building the input.

struct Built {
  std::vector<std::size_t> directories;  // every directory made, for links and binds
  std::vector<std::string> files;        // absolute paths of the files made, for links
};

std::string NameFrom(FuzzedDataProvider& input) {
  static const char* const kWords[] = {
      "memo", "MEMO",        "Memo",    "a",         "A",    "sub", "Sub", "x.y", ".hidden",
      "b c",  "caf\xc3\xa9", "bad\xff", "new\nline", "it's", "-",   "*",   "~1"};
  static const char* const kEndings[] = {".wpm", ".WPM",  ".Edm", ".EDM",  ".edm",
                                         "",     ".wpmx", ".txt", "..wpm", ".wp"};
  std::string name;
  if (input.ConsumeBool()) {
    name = kWords[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
  } else {
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 10);
    for (std::size_t i = 0; i < length; ++i) {
      char c = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
      if (c == '/' || c == '\0') c = '_';
      name.push_back(c);
    }
  }
  name += kEndings[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kEndings) - 1)];
  if (name.empty() || name == "." || name == "..") name = "z";
  return name;
}

// A file's first bytes: a macro (signature, type 1, description offsets) or not quite one.
std::string ContentFrom(FuzzedDataProvider& input, std::uint64_t& size) {
  std::string content(input.ConsumeIntegralInRange<std::size_t>(0, 128), '\0');
  const std::uint8_t shape = input.ConsumeIntegral<std::uint8_t>();
  if (content.size() >= 4 && shape % 8 != 0) {
    content[0] = static_cast<char>(0xFF);
    content[1] = 'W';
    content[2] = 'P';
    content[3] = shape % 8 == 1 ? 'X' : 'C';
  }
  for (std::size_t i = 4; i < content.size(); ++i) {
    content[i] = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
  }
  if (content.size() > 9 && shape % 8 > 1) content[9] = shape % 8 == 2 ? 10 : 1;
  if (content.size() > 32 && shape % 8 > 2) {
    content[32] = static_cast<char>(input.ConsumeIntegralInRange<int>(16, 80));
    content[4] = static_cast<char>(input.ConsumeIntegralInRange<int>(0, 140));
  }
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      size = content.size() + input.ConsumeIntegralInRange<std::uint64_t>(0, 5000);
      break;
    case 1:
      size = 0;
      break;
    case 2:
      size = (std::uint64_t{1} << 32) + 17;
      break;
    default:
      size = content.size();
      break;
  }
  return content;
}

void BuildDirectory(FuzzedDataProvider& input, MemoryHost& host, std::size_t directory,
                    std::size_t depth, Built& built) {
  built.directories.push_back(directory);
  const int shape = input.ConsumeIntegralInRange<int>(0, 15);
  if (shape == 8 && host.Size() + kFewestChained < kMostNodes) {
    const std::size_t levels =
        std::min(input.ConsumeIntegralInRange<std::size_t>(kFewestChained, kMostChained),
                 kMostNodes - host.Size());
    const std::size_t length =
        input.ConsumeIntegralInRange<std::size_t>(kShortestChainName, kLongestChainName);
    const char letter = input.ConsumeIntegralInRange<char>('a', 'z');
    std::size_t at = directory;
    for (std::size_t level = 1; level <= levels; ++level) {
      if (level > 1) built.directories.push_back(at);
      const std::string number = std::to_string(level);
      Node node;
      node.kind = NodeKind::Directory;
      at = *host.Add(at, std::string(length - number.size(), letter) + number, std::move(node));
    }
    BuildDirectory(input, host, at, kMostDepth, built);
  }
  if (shape == 0 && host.Size() < kMostNodes) {
    const std::size_t bulk = input.ConsumeIntegralInRange<std::size_t>(9, kMostBulk);
    for (std::size_t i = 0; i < bulk; ++i) {
      Node file;
      file.content = std::string(48, '\0');
      file.content.replace(0, 4, "\xffWPC");
      file.content[4] = 47;
      file.content[9] = 1;
      file.content[32] = 34;
      file.content.replace(34, 8, "bulk " + std::to_string(100 + i));
      file.size = file.content.size();
      file.readable = i != bulk / 2 || input.ConsumeBool();
      host.Add(directory, "f" + std::to_string(bulk - i) + (i % 3 == 0 ? ".EDM" : ".wpm"),
               std::move(file));
    }
  }
  const std::size_t entries = input.ConsumeIntegralInRange<std::size_t>(0, 12);
  for (std::size_t i = 0; i < entries && host.Size() < kMostNodes; ++i) {
    const std::string name = NameFrom(input);
    const std::uint8_t kind = input.ConsumeIntegral<std::uint8_t>() % 16;
    Node node;
    node.listing_tells_type = input.ConsumeIntegralInRange<int>(0, 5) != 0;
    node.readable = input.ConsumeIntegralInRange<int>(0, 9) != 0;
    node.modified =
        kTimes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kTimes) - 1)].seconds;
    const std::string path =
        (directory == MemoryHost::kRoot ? std::string() : host.PathOf(directory)) + "/" + name;
    if (kind < 7) {
      node.content = ContentFrom(input, node.size);
      if (host.Add(directory, name, std::move(node))) built.files.push_back(path);
    } else if (kind < 10) {
      node.kind = NodeKind::Directory;
      const std::optional<std::size_t> added = host.Add(directory, name, std::move(node));
      if (added && depth < kMostDepth) BuildDirectory(input, host, *added, depth + 1, built);
    } else if (kind < 13) {
      node.kind = NodeKind::Link;
      switch (kind) {
        case 10:
          node.target = built.files.empty() ? "nowhere"
                                            : built.files[input.ConsumeIntegralInRange<std::size_t>(
                                                  0, built.files.size() - 1)];
          break;
        case 11:
          node.target = host.PathOf(built.directories[input.ConsumeIntegralInRange<std::size_t>(
              0, built.directories.size() - 1)]);
          break;
        default:
          node.target = input.ConsumeBool() ? name : "nowhere";
          break;
      }
      host.Add(directory, name, std::move(node));
    } else if (kind < 15) {
      node.kind = kind == 13 ? NodeKind::Fifo : NodeKind::Socket;
      host.Add(directory, name, std::move(node));
    } else {
      // A directory bound here too (as a bind mount): a loop when it is one above.
      const std::size_t bound = built.directories[input.ConsumeIntegralInRange<std::size_t>(
          0, built.directories.size() - 1)];
      if (bound == MemoryHost::kRoot) continue;
      Node& here = host.At(directory);
      if (here.by_name.emplace(name, bound).second) here.entries.emplace_back(name, bound);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The expectation.

struct Request {
  ArchiveRequest archive;
  RecordOptions options;
};

bool IsMacroName(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string ending = Upper(name.substr(name.size() - 4));
  return ending == ".WPM" || ending == ".EDM";
}

// Control characters (C0, DEL, C1 written in UTF-8) or bytes that are not UTF-8.
bool NeedsQuoting(std::string_view path) {
  if (!IsValidUtf8(path)) return true;
  for (std::size_t at = 0; at < path.size(); ++at) {
    const auto c = static_cast<unsigned char>(path[at]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && at + 1 < path.size() && static_cast<unsigned char>(path[at + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

// A shell pattern of letters, '?' and '*', as glibc's fnmatch without flags matches it in
// UTF-8: by characters where the name is valid UTF-8, and failing that by bytes ('?' is then
// one byte), which it tries as well.
bool GlobMatches(std::string_view glob, const std::vector<std::string>& name, std::size_t at) {
  if (glob.empty()) return at == name.size();
  if (glob.front() == '*') {
    for (std::size_t i = at; i <= name.size(); ++i) {
      if (GlobMatches(glob.substr(1), name, i)) return true;
    }
    return false;
  }
  if (at == name.size()) return false;
  if (glob.front() != '?' && name[at] != std::string(1, glob.front())) return false;
  return GlobMatches(glob.substr(1), name, at + 1);
}

bool GlobMatches(std::string_view glob, std::string_view name) {
  std::vector<std::string> characters;
  std::vector<std::string> bytes;
  for (const char c : name) bytes.emplace_back(1, c);
  if (GlobMatches(glob, bytes, 0)) return true;
  if (!IsValidUtf8(name)) return false;
  for (std::size_t at = 0; at < name.size();) {
    const auto lead = static_cast<unsigned char>(name[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    characters.emplace_back(name.substr(at, length));
    at += length;
  }
  return GlobMatches(glob, characters, 0);
}

class Expectation {
 public:
  Expectation(const MemoryHost& host, const Request& request,
              const std::map<std::size_t, int>& failed_openings)
      : host_(host), request_(request), failed_openings_(failed_openings) {}

  // What the listing writes, both streams in one in the order a terminal shows them: records
  // (true) and lines of standard error.
  std::vector<std::pair<bool, std::string>> events;
  bool listed = false;
  bool failed = false;

  void Run() {
    if (request_.archive.paths.empty()) {
      ListPath(".", "");
    } else {
      for (const std::string& path : request_.archive.paths) {
        std::string prefix = path;
        if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
        ListPath(path, prefix);
      }
    }
  }

 private:
  bool Recursive() const { return request_.archive.depth == ArchiveDepth::Recursive; }
  bool FollowAll() const { return request_.archive.links == DirectoryLinks::FollowAll; }

  bool Excluded(std::string_view name) const {
    return std::any_of(request_.archive.excluded_directories.begin(),
                       request_.archive.excluded_directories.end(),
                       [&](const std::string& glob) { return GlobMatches(glob, name); });
  }

  // With -v, a line for what is passed over; its reason is not in the expectation (the run's
  // lines are cut before it to compare).
  void Skip(const std::string& path) {
    if (request_.archive.skips == SkipNotes::Told) {
      events.emplace_back(false, "kirvo: skipped " + QuotedForDiagnostic(path) + "\n");
    }
  }

  void Fail(const std::string& path, int error) {
    std::string line =
        "kirvo: " + QuotedForDiagnostic(path) + ": " + std::generic_category().message(error);
    events.emplace_back(false, line + "\n");
    failed = true;
  }

  void ListPath(const std::string& path, const std::string& prefix) {
    const Lookup found = host_.Resolve(host_.Current(), path);
    if (found.error != 0) return Fail(path, found.error);
    const Node& node = host_.At(found.node);
    switch (node.kind) {
      case NodeKind::Directory: {
        std::string_view last(path);
        while (last.size() > 1 && last.back() == '/') last.remove_suffix(1);
        if (const std::size_t slash = last.rfind('/'); slash != std::string_view::npos) {
          last.remove_prefix(slash + 1);
        }
        if (!last.empty() && last != "." && last != ".." && Excluded(last)) return Skip(path);
        reached_.clear();
        if (!node.readable) return Fail(path, EACCES);
        reached_.insert(found.node);
        Walk(found.node, prefix, {found.node});
        return;
      }
      case NodeKind::File:
        if (node.size == 0) return Skip(path);
        return ListFile(found.node, path);
      default:
        return Skip(path);
    }
  }

  // A directory's files, then the directories in it by name, each below the ones above it.
  void Walk(std::size_t directory, const std::string& prefix, std::vector<std::size_t> above) {
    struct File {
      std::string extension, base, name;
      std::size_t node;
      bool skipped;  // a macro's name, but no file to read (-v tells it among the files)
    };
    std::vector<File> files;
    std::vector<std::pair<std::string, std::size_t>> subdirectories;
    std::vector<std::string> passed_over;  // directories not walked, told after the files
    for (const auto& listed : host_.At(directory).entries) {
      const std::string& name = listed.first;
      const std::size_t entry = listed.second;
      std::size_t node = entry;
      bool link = false;
      const auto file = [&](bool skipped) {
        const std::size_t dot = name.rfind('.');
        files.push_back(
            {Upper(name.substr(dot + 1)), Upper(name.substr(0, dot)), name, node, skipped});
      };
      if (host_.At(entry).kind == NodeKind::Link) {
        const Lookup target = host_.Resolve(directory, name);
        if (target.error != 0) {
          if (IsMacroName(name)) file(true);
          continue;
        }
        node = target.node;
        link = true;
      }
      const NodeKind kind = host_.At(node).kind;
      if (IsMacroName(name) && (kind == NodeKind::Fifo || kind == NodeKind::Socket)) {
        file(true);
      } else if (kind == NodeKind::File && IsMacroName(name)) {
        file(false);
      } else if (kind == NodeKind::Directory && Recursive()) {
        if ((link && !FollowAll()) || Excluded(name)) {
          passed_over.push_back(name);
          continue;
        }
        subdirectories.emplace_back(name, node);
      }
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
      return std::tie(a.extension, a.base, a.name) < std::tie(b.extension, b.base, b.name);
    });
    for (const File& file : files) {
      if (file.skipped) {
        Skip(prefix + file.name);
      } else {
        ListFile(file.node, prefix + file.name);
      }
    }
    std::sort(passed_over.begin(), passed_over.end());
    for (const std::string& name : passed_over) Skip(prefix + name);
    std::sort(subdirectories.begin(), subdirectories.end());
    for (const auto& [name, node] : subdirectories) {
      const std::string path = prefix + name;
      if (!host_.At(node).readable) {
        Fail(path, EACCES);
        continue;
      }
      if (std::find(above.begin(), above.end(), node) != above.end() ||
          (FollowAll() && !reached_.insert(node).second)) {
        Skip(path);
        continue;
      }
      above.push_back(node);
      Walk(node, path + "/", above);
      above.pop_back();
    }
  }

  void ListFile(std::size_t file, const std::string& path) {
    const Node& node = host_.At(file);
    ++openings_;
    if (const auto fault = failed_openings_.find(openings_); fault != failed_openings_.end()) {
      return Fail(path, fault->second);
    }
    if (node.size != 0 && !node.readable) return Fail(path, EACCES);
    std::string head(128, '\0');
    const std::size_t filled =
        static_cast<std::size_t>(std::min<std::uint64_t>({node.size, 128, node.content.size()}));
    std::copy_n(node.content.begin(), filled, head.begin());
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
    if (byte(0) != 0xFF || head.substr(1, 3) != "WPC" || byte(9) != 1) return Skip(path);
    const std::size_t start = byte(32);
    // Byte 4 points past the description's terminating NUL, to the document area.
    const std::size_t end = std::min<std::size_t>(byte(4) == 0 ? 0 : byte(4) - 1u, 128);
    std::string description;
    if (end > start && start < 128) description = head.substr(start, end - start);
    description = description.substr(0, description.find('\0'));
    const std::string shown = ShownText(description);
    if (!Keeps(shown)) return;
    std::string record;
    if (request_.options.format == ArchiveFormat::Json) {
      // The JSON records are compared member by member: see CheckJson.
      record = path;
      record.push_back('\0');
      record += description;
      record.push_back('\0');
      record += std::to_string(node.size) + '\0' + std::to_string(node.modified) + '\0' +
                std::to_string(byte(8)) + '\0' + std::to_string(byte(10)) + '\0' +
                std::to_string(byte(11));
    } else {
      const bool null = request_.options.path_end == PathEnd::Null;
      record = null || !NeedsQuoting(path) ? path : QuotedForDiagnostic(path);
      if (request_.options.content == RecordContent::PathOnly) {
        record.push_back(null ? '\0' : '\n');
      } else {
        record += null ? std::string(1, '\0') : std::string(": ");
        record += shown + "\n";
      }
    }
    events.emplace_back(true, std::move(record));
    listed = true;
  }

  bool Keeps(const std::string& shown) const {
    if (request_.options.patterns.empty()) return true;
    const bool any_case = request_.options.letters == LetterCase::Ignored;
    const std::string text = any_case ? Lower(shown) : shown;
    for (const std::string& patterns : request_.options.patterns) {
      std::size_t at = 0;
      for (;;) {
        const std::size_t end = std::min(patterns.find('\n', at), patterns.size());
        const std::string pattern = patterns.substr(at, end - at);
        if (text.find(any_case ? Lower(pattern) : pattern) != std::string::npos) return true;
        if (end == patterns.size()) break;
        at = end + 1;
      }
    }
    return false;
  }

  const MemoryHost& host_;
  const Request& request_;
  const std::map<std::size_t, int>& failed_openings_;
  std::size_t openings_ = 0;
  std::set<std::size_t> reached_;
};

// ---------------------------------------------------------------------------------------------
// The run.

// Standard output, kept in one stream with standard error in the order they reach a terminal:
// what was written on standard error up to a flush comes before what the flush lets out.
class InterleavedOutput final : public ByteSink {
 public:
  explicit InterleavedOutput(MemoryHost& host) : host_(host) {}
  ConsoleKind Kind() const override { return ConsoleKind::Redirected; }
  void PutBytes(std::string_view bytes) override { pending_.append(bytes); }
  void ClearScreen() override {}
  void SetColours(int, int) override {}
  void Flush() override {
    TakeErrors();
    combined_ += pending_;
    standard_output_ += pending_;
    pending_.clear();
  }
  // At the end: what is still held is lost, as the listing must have flushed it.
  std::string Combined() {
    TakeErrors();
    return combined_;
  }
  const std::string& StandardOutput() const { return standard_output_; }
  bool Unflushed() const { return !pending_.empty(); }

 private:
  void TakeErrors() {
    const std::string& errors = host_.StandardError();
    combined_.append(errors, errors_taken_);
    errors_taken_ = errors.size();
  }

  MemoryHost& host_;
  std::string pending_;
  std::string combined_;
  std::string standard_output_;
  std::size_t errors_taken_ = 0;
};

std::vector<std::string> LinesOf(std::string_view text, char end) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t stop = std::min(text.find(end, at), text.size());
    lines.emplace_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  return lines;
}

// A JSON record, turned into the expectation's form of it.
std::string JsonAsExpected(const std::string& line) {
  const std::optional<JsonObjectReader::Members> members = JsonObjectReader::Read(line);
  Require(members.has_value(), "a JSON record is one valid object");
  const auto member = [&](const char* name) -> std::optional<std::string> {
    const auto found = members->find(name);
    Require(found != members->end(), "a JSON record has each of its members");
    return found->second;
  };
  const auto text = [&](const char* name) {
    std::optional<std::string> value = member(name);
    Require(value.has_value(), "a JSON record's member is not null");
    return *value;
  };
  // The raw bytes stay in base64, as the expectation writes them too.
  const std::string description_bytes = text("description_bytes");
  std::string path = text("path");
  const auto path_bytes = members->find("path_bytes");
  if (path_bytes != members->end()) {
    Require(path_bytes->second.has_value(), "path_bytes is a string");
    // The path's own bytes are what the expectation knows; `path` (U+FFFD for each stray
    // byte) is only read as valid JSON text.
    path = *path_bytes->second;
  }
  std::string record;
  record += path_bytes != members->end() ? "base64:" + path : path;
  record.push_back('\0');
  record += description_bytes;
  record.push_back('\0');
  record += text("size") + '\0';
  const std::optional<std::string> modified = member("modified");
  record += modified ? *modified : std::string("null");
  record.push_back('\0');
  record += text("product") + '\0' + text("major_version") + '\0' + text("minor_version");
  Require(text("file_type") == "1", "a macro's file type is 1");
  member("dos_name");
  record.push_back('\0');
  record += text("description");
  return record;
}

// The expectation's JSON record in the same form.
std::string ExpectedJson(const std::string& record) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    const std::size_t end = record.find('\0', at);
    fields.push_back(record.substr(at, end - at));
    at = end + 1;
  }
  fields.push_back(record.substr(at));
  // path, description, size, modified, product, major, minor
  std::string out = IsValidUtf8(fields[0]) ? fields[0] : "base64:" + Base64Of(fields[0]);
  out.push_back('\0');
  out += Base64Of(fields[1]);
  out.push_back('\0');
  out += fields[2] + '\0';
  const char* modified = "null";
  for (const Time& time : kTimes) {
    if (std::to_string(time.seconds) == fields[3] && time.rfc3339 != nullptr) {
      modified = time.rfc3339;
    }
  }
  out += std::string(modified) + '\0';
  out += fields[4] + '\0' + fields[5] + '\0' + fields[6];
  out.push_back('\0');
  out += ShownText(fields[1]);
  return out;
}

bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::size_t at = 0;
  for (const std::string& line : part) {
    while (at < whole.size() && whole[at] != line) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

// With KIRVO_FUZZ_SHOW set: the tree, the request and both outcomes, for a failing input.
void Show(MemoryHost& host, const Request& request, const std::string& got,
          const std::string& want) {
  std::string text = "tree:\n";
  for (std::size_t i = 0; i < host.Size(); ++i) {
    const Node& node = host.At(i);
    for (const auto& [name, entry] : node.entries) {
      const Node& child = host.At(entry);
      text += "  " + std::to_string(i) + "/" + QuotedForDiagnostic(name) + " -> " +
              std::to_string(entry) + " kind " + std::to_string(static_cast<int>(child.kind)) +
              (child.readable ? "" : " unreadable") + (child.listing_tells_type ? "" : " untyped") +
              (child.kind == NodeKind::Link ? " to " + QuotedForDiagnostic(child.target) : "") +
              " size " + std::to_string(child.size) + "\n";
    }
  }
  text += "paths:";
  for (const std::string& path : request.archive.paths) text += " " + QuotedForDiagnostic(path);
  text += "\ndepth " + std::to_string(static_cast<int>(request.archive.depth)) + " links " +
          std::to_string(static_cast<int>(request.archive.links)) + " excluded:";
  for (const std::string& glob : request.archive.excluded_directories) text += " " + glob;
  text += "\nfaults fired: " + std::to_string(host.Fired().size()) + "\n";
  for (const FiredFault& fired : host.Fired()) {
    text += "  " + std::string(fired.function) + " " + fired.name + " " +
            std::to_string(fired.plan.error) + "\n";
  }
  text += "--- standard error:\n" + host.StandardError();
  text += "--- got:\n" + got + "--- want:\n" + want + "---\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace
}  // namespace kirvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kirvo;
  using namespace kirvo::fuzz;
  FuzzedDataProvider input(data, size);
  MemoryHost host;
  host.Reserve(kMostNodes + kMostBulk + 8);
  SetMemoryHost(&host);
  Built built;
  BuildDirectory(input, host, MemoryHost::kRoot, 0, built);

  Request request;
  const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
  if (flags & 1) request.archive.depth = ArchiveDepth::Recursive;
  if (flags & 2) {
    request.archive.depth = ArchiveDepth::Recursive;
    request.archive.links = DirectoryLinks::FollowAll;
  }
  if (flags & 4) request.options.format = ArchiveFormat::Json;
  if (!(flags & 4) && (flags & 8)) request.options.content = RecordContent::PathOnly;
  if (!(flags & 4) && (flags & 16)) request.options.path_end = PathEnd::Null;
  if (flags & 32) request.options.letters = LetterCase::Ignored;
  if (flags & 64) request.options.syntax = PatternSyntax::Fixed;
  if (flags & 128) request.archive.skips = SkipNotes::Told;
  const auto word = [&](const char* alphabet, std::size_t most) {
    std::string text;
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, most);
    const std::size_t letters = std::strlen(alphabet);
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(alphabet[input.ConsumeIntegralInRange<std::size_t>(0, letters - 1)]);
    }
    return text;
  };
  const std::size_t patterns = input.ConsumeIntegralInRange<std::size_t>(0, 2);
  for (std::size_t i = 0; i < patterns; ++i) {
    std::string pattern = word("aeMmEo \n", 3);
    if (pattern.empty() || pattern.find("\n\n") != std::string::npos || pattern.back() == '\n' ||
        pattern.front() == '\n') {
      pattern = "e";
    }
    request.options.patterns.push_back(pattern);
  }
  const std::size_t globs = input.ConsumeIntegralInRange<std::size_t>(0, 2);
  for (std::size_t i = 0; i < globs; ++i) {
    request.archive.excluded_directories.push_back(word("*?sSubA", 4));
  }
  // The paths: what is there mostly, by its name at the top or below, a few other ways.
  const std::size_t paths = input.ConsumeIntegralInRange<std::size_t>(0, 3);
  for (std::size_t i = 0; i < paths; ++i) {
    const Node& root = host.At(MemoryHost::kRoot);
    std::string path;
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        path = "nosuch";
        break;
      case 1:
        path = ".";
        break;
      case 2:
        path = "/";
        break;
      case 3:
        if (!built.files.empty()) {
          path = built.files[input.ConsumeIntegralInRange<std::size_t>(0, built.files.size() - 1)]
                     .substr(1);
        }
        break;
      case 4:
        path = host.PathOf(built.directories[input.ConsumeIntegralInRange<std::size_t>(
            0, built.directories.size() - 1)]);
        break;
      default:
        if (!root.entries.empty()) {
          path = root.entries[input.ConsumeIntegralInRange<std::size_t>(0, root.entries.size() - 1)]
                     .first;
          if (input.ConsumeBool()) path += "/";
        }
        break;
    }
    if (path.empty()) path = ".";
    request.archive.paths.push_back(path);
  }
  // With more than one CPU the engine's workers and the head readers are threads, whose host
  // calls come in no order the input decides: no fault is planned then.
  host.SetProcessors(input.ConsumeIntegralInRange<std::size_t>(1, 4));
  const std::size_t faults =
      host.Processors() > 1 ? 0 : input.ConsumeIntegralInRange<std::size_t>(0, 2);
  PlanFaults(host, input, faults, 48, kErrors);
  ChooseMachine(host, input);

  std::variant<RecordForm, std::string> form = RecordForm::Prepare(request.options, {});
  Require(std::holds_alternative<RecordForm>(form), "letters and blanks make a pattern");
  request.archive.records = std::get<RecordForm>(std::move(form));

  InterleavedOutput out(host);
  const ArchiveOutcome outcome = ListArchive(request.archive, out);
  Require(host.OpenDescriptors() == 0, "every descriptor is closed when the listing ends");
  Require(!out.Unflushed(), "the listing lets out all it wrote");

  // Faults the expectation knows exactly: of opening a listed file or reading its head.
  std::map<std::size_t, int> failed_openings;
  bool exact = true;
  for (const FiredFault& fired : host.Fired()) {
    const FaultEffect effect = EffectOf(fired);
    if (effect == FaultEffect::FileFails) {
      failed_openings.emplace(fired.file_openings, fired.plan.error);
    } else if (effect == FaultEffect::Other) {
      exact = false;
    }
  }
  // Where the faults are not all known, the files opened are not counted as the program counts
  // them: the expectation is then the listing without faults, of which the run lists a part.
  if (!exact) failed_openings.clear();
  Expectation expected(host, request, failed_openings);
  expected.Run();

  std::string combined = out.Combined();
  // -v: each told line stands where it was told, its reason cut off (after the quoted path).
  if (request.archive.skips == SkipNotes::Told) {
    std::string kept;
    std::size_t at = 0;
    while (at < combined.size()) {
      if (combined.compare(at, 15, "kirvo: skipped ") == 0) {
        const std::size_t end = combined.find('\n', at);
        Require(end != std::string::npos, "a told line ends");
        const std::size_t reason = combined.rfind("': ", end);
        Require(reason != std::string::npos && reason > at, "a told line has its reason");
        kept.append(combined, at, reason + 1 - at);
        kept.push_back('\n');
        at = end + 1;
        continue;
      }
      kept.push_back(combined[at++]);
    }
    combined = kept;
  } else {
    Require(combined.find("kirvo: skipped ") == std::string::npos, "only -v tells what it skips");
  }

  const bool json = request.options.format == ArchiveFormat::Json;
  // A JSON record is compared member by member, in the expectation's form of it.
  std::string want_combined;
  std::vector<std::string> want_records;
  for (const auto& [record, text] : expected.events) {
    std::string shown = record && json ? ExpectedJson(text) + "\n" : text;
    if (record) want_records.push_back(shown);
    want_combined += shown;
  }
  std::vector<std::string> got_records;
  if (json) {
    std::string got;
    for (const std::string& line : LinesOf(combined, '\n')) {
      const bool record = line.rfind("kirvo: ", 0) != 0;
      std::string shown = record ? JsonAsExpected(line) + "\n" : line + "\n";
      if (record) got_records.push_back(shown);
      got += shown;
    }
    combined = got;
  } else {
    // The records one by one: each ends at its own line end or NUL, which only it has.
    std::string rest = out.StandardOutput();
    for (const std::string& record : want_records) {
      if (rest.compare(0, record.size(), record) == 0) {
        got_records.push_back(record);
        rest.erase(0, record.size());
      }
    }
    if (!rest.empty()) got_records.push_back(rest);
  }
  if (std::getenv("KIRVO_FUZZ_SHOW") != nullptr) Show(host, request, combined, want_combined);
  if (exact) {
    Require(combined == want_combined, "both streams are as expected, in their order");
  } else if (request.archive.links != DirectoryLinks::FollowAll) {
    // Where every link is followed a directory not reached one way (a fault) is reached by
    // another: more may be listed.
    Require(IsSubsequence(got_records, want_records), "a fault only takes records away");
  }
  // The status, from what the run wrote.
  bool any_failure = false;
  for (const std::string& line : LinesOf(host.StandardError(), '\n')) {
    if (line.rfind("kirvo: skipped ", 0) != 0) any_failure = true;
  }
  const ArchiveOutcome status = any_failure                     ? ArchiveOutcome::Failed
                                : !out.StandardOutput().empty() ? ArchiveOutcome::Listed
                                                                : ArchiveOutcome::NothingFound;
  Require(outcome == status, "the status follows what was written");
  if (exact) {
    const ArchiveOutcome want = expected.failed   ? ArchiveOutcome::Failed
                                : expected.listed ? ArchiveOutcome::Listed
                                                  : ArchiveOutcome::NothingFound;
    Require(outcome == want, "the status is the expected one");
  }
  SetMemoryHost(nullptr);
  return 0;
}
