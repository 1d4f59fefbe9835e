/*
 * Words the reasons for passing over a file, and joins a reason to its quoted path. The functions
 * share no state: a caller picks the reason that fits and hands it to SkippedLine, which adds no
 * line end.
 */
#include "archive/skip_reason.hpp"

#include <cerrno>
#include <cstring>

#include "text/quote.hpp"

namespace kirvo {
namespace {

// The bytes that say whether a file is a macro: the signature and the file type, offsets 0-9.
constexpr std::uint64_t kMarkingBytes = 10;

}  // namespace

std::string SkippedLine(std::string_view path, std::string_view reason) {
  return "skipped " + QuotedForDiagnostic(path) + ": " + std::string(reason);
}

std::string NotAMacroReason(const MacroHead& head, std::uint64_t size) {
  if (size == 0) return "empty";
  // Size comes before the head, since the type at offset 9 exists only from 10 bytes on: 9 bytes
  // with a good signature still count as short.
  if (size < kMarkingBytes) {
    return "shorter than a macro head (" + std::to_string(size) +
           (size == 1 ? " byte)" : " bytes)");
  }
  // The type is not compared with a macro's, so callers must already know that the file is none.
  if (HasWordPerfectSignature(head)) {
    return "not a macro (WordPerfect file type " + std::to_string(HeadFieldsOf(head).file_type) +
           ")";
  }
  return "not a macro (no WordPerfect signature)";
}

std::string_view SpecialFileReason(HostSpecialFile special) {
  switch (special) {
    case HostSpecialFile::Fifo:
      return "a FIFO, never opened";
    case HostSpecialFile::CharacterDevice:
      return "a character device, never opened";
    case HostSpecialFile::BlockDevice:
      return "a block device, never opened";
    case HostSpecialFile::Socket:
      return "a socket, never opened";
    case HostSpecialFile::None:
      break;
  }
  return "not a regular file, never opened";
}

std::string NowhereReason(int error) {
  if (error == ENOENT) return "a symbolic link that leads nowhere";
  if (error == ELOOP) return "a symbolic link that loops";
  // Copied into the returned string, as a later strerror call may overwrite its buffer.
  return std::strerror(error);
}

}  // namespace kirvo
