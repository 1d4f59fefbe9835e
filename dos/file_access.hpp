// Reading the head of a listed file, as the DOS open, read and close services would.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kirvo {

enum class FileOperation { Open, Read };

// A file that could not be opened or read. `host_error` is the errno of the failing call, or 0
// when the name leads to something other than a regular file.
struct FileFailure {
  FileOperation operation = FileOperation::Open;
  int host_error = 0;
};

// The host error in the terms of the DOS run-time's standard messages.
enum class FileFault {
  FileNotFound,
  PathNotFound,
  PermissionDenied,
  DiskNotReady,
  DeviceIo,
  DiskMedia,
  OutOfMemory,
  AccessError,  // not a regular file, and every other error
};

FileFault FaultOf(const FileFailure& failure);

// Fills `head` with the first bytes of the file that this DOS path names (directories and the
// last component resolved as the DOS directory search sees them); bytes past the end of the
// file are zero. Nothing is created or written.
std::optional<FileFailure> ReadListedFileHead(std::string_view dos_path,
                                              std::span<unsigned char> head);

// The same for a host path: opens read-only without blocking, requires a regular file, reads
// until `head` is full or the file ends, and closes it again.
std::optional<FileFailure> ReadHostFileHead(std::string_view host_path,
                                            std::span<unsigned char> head);

}  // namespace kirvo
