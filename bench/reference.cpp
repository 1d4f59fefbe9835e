// The least a macro lister has to do, as a yardstick for kirvo: one pass over the directory,
// names ending in ".wpm" in any case, the first 128 bytes of each, the signature and the file
// type checked, name and description printed. No DOS names, no ordering, no report layout.
//
//   reference DIR
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kHeadSize = 128;
using Head = std::array<unsigned char, kHeadSize>;

bool HasMacroSuffix(std::string_view name) {
  constexpr std::string_view kSuffix = ".wpm";
  if (name.size() < kSuffix.size()) return false;
  std::string_view tail = name.substr(name.size() - kSuffix.size());
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

// Up to 128 bytes of the file, zero padded; false when it cannot be opened or read.
bool ReadHead(int directory_fd, const char* name, Head& head) {
  head.fill(0);
  int fd = ::openat(directory_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t filled = 0;
  bool ok = true;
  while (filled < head.size()) {
    ssize_t n = ::read(fd, head.data() + filled, head.size() - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else {
      ok = n == 0;
      break;
    }
  }
  ::close(fd);
  return ok;
}

bool IsMacro(const Head& head) {
  return head[0] == 255 && head[1] == 'W' && head[2] == 'P' && head[3] == 'C' && head[9] == 1;
}

// The title between the offset at byte 32 and the byte before the document area (low byte of
// the pointer at byte 4), inside the head, up to its first zero byte.
std::string_view Description(const Head& head) {
  const int start = head[32];
  const int end = head[4] - 1;
  if (end - start < 1 || start >= static_cast<int>(kHeadSize) || head[start] == 0) return {};
  const int stop = end < static_cast<int>(kHeadSize) ? end : static_cast<int>(kHeadSize);
  std::string_view text(reinterpret_cast<const char*>(head.data()) + start,
                        static_cast<std::size_t>(stop - start));
  return text.substr(0, text.find('\0'));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: reference DIR\n", stderr);
    return 2;
  }
  DIR* directory = ::opendir(argv[1]);
  if (directory == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  int status = 0;
  Head head{};
  while (const dirent* entry = ::readdir(directory)) {
    if (!HasMacroSuffix(entry->d_name)) continue;
    if (!ReadHead(::dirfd(directory), entry->d_name, head)) {
      std::perror(entry->d_name);
      status = 1;
      continue;
    }
    if (!IsMacro(head)) continue;
    std::string_view description = Description(head);
    std::printf("%-16s%.*s\n", entry->d_name, static_cast<int>(description.size()),
                description.data());
  }
  ::closedir(directory);
  return std::fflush(stdout) == 0 ? status : 1;
}
