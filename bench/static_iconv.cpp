// Whether a fully static program (-static, as KIRVO_LINK=static links kirvo) can convert the
// DOS code pages with glibc's iconv, and what it costs: a static glibc finds the converters
// in the installed glibc's gconv modules and loads them, with the shared C library they need,
// at iconv_open. Prints, for each code page, whether it converts (the DOS bytes of "Müller"
// to UTF-8), then whether the shared C library was loaded, and VmHWM.
//
//   static_iconv
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main() {
  static const char* const kPages[] = {"CP437", "CP850", "CP852", "CP860",
                                       "CP863", "CP865", "CP1252"};
  int failed = 0;
  for (const char* page : kPages) {
    iconv_t converter = iconv_open("UTF-8", page);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
      std::printf("%-7s iconv_open failed: %s\n", page, std::strerror(errno));
      ++failed;
      continue;
    }
    // u with diaeresis: 0x81 in the DOS pages, 0xFC in the Windows one.
    char in[] = "M\x81ller";
    if (std::strcmp(page, "CP1252") == 0) in[1] = '\xfc';
    char out[32] = {};
    char* from = in;
    char* to = out;
    std::size_t from_left = std::strlen(in);
    std::size_t to_left = sizeof out - 1;
    const std::size_t done = iconv(converter, &from, &from_left, &to, &to_left);
    std::printf("%-7s %s\n", page,
                done == static_cast<std::size_t>(-1) ? "conversion failed" : out);
    iconv_close(converter);
  }
  std::ifstream maps("/proc/self/maps");
  bool shared_libc = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/libc.so.6") != std::string::npos) shared_libc = true;
  }
  std::printf("shared C library loaded: %s\n", shared_libc ? "yes" : "no");
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) std::printf("%s\n", line.c_str());
  }
  return failed == 0 ? 0 : 1;
}
