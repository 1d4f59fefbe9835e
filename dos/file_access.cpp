/*
 * Passes the read to the drive of whichever DOS session is active at the call.
 */
#include "dos/file_access.hpp"

#include "dos/session.hpp"

namespace kirvo {

std::optional<FileFailure> ReadListedFileHead(std::string_view dos_path,
                                              std::span<unsigned char> head) {
  return ActiveDosSession().GetDrive().ReadListedFileHead(dos_path, head);
}

}  // namespace kirvo
