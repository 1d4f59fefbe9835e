// Why the Linux listing passed over a file or directory it looked at, for `-v`: one line on
// standard error each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/file_system.hpp"
#include "report/macro_head.hpp"

namespace kirvo {

// `skipped 'PATH': REASON` (without `kirvo: `), the path quoted as diagnostics quote names.
std::string SkippedLine(std::string_view path, std::string_view reason);

// Why a regular file of `size` bytes whose head is `head` is no macro: empty, shorter than the
// bytes that make a macro, no WordPerfect signature, or another file type than a macro's.
std::string NotAMacroReason(const MacroHead& head, std::uint64_t size);

// What a file is that is never opened: a FIFO, a device or a socket.
std::string_view SpecialFileReason(HostSpecialFile special);

// Why a name leads nowhere: a link to nothing (ENOENT), a link that loops (ELOOP), or the
// host's reason.
std::string NowhereReason(int error);

}  // namespace kirvo
