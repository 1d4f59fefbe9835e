// Reading the head of a listed file, as the DOS open, read and close services would.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "dos/errors.hpp"

namespace kirvo {

// Fills `head` with the first bytes of the file that this DOS path names, as the last search
// listed it; bytes past the end of the file are zero. Nothing is created or written, and an
// empty file is not read at all.
std::optional<FileFailure> ReadListedFileHead(std::string_view dos_path,
                                              std::span<unsigned char> head);

}  // namespace kirvo
