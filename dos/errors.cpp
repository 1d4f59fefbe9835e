/*
 * Turns host errno values into DOS error numbers, and device errors among those into
 * critical-error codes.
 */
#include "dos/errors.hpp"

#include <cerrno>

namespace kirvo {

DosError DosErrorOfHost(int host_error) {
  switch (host_error) {
    case 0:
      return DosError::None;
    case ENOENT:
      return DosError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::PathNotFound;
    case EACCES:
    case EPERM:
      return DosError::AccessDenied;
    case EMFILE:
    case ENFILE:
      return DosError::TooManyOpenFiles;
    case ENOMEM:
      return DosError::NotEnoughMemory;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return DosError::DriveNotReady;
    case EBADMSG:
    case EUCLEAN:
      return DosError::DataError;
    case EIO:
      return DosError::GeneralFailure;
    default:
      // An unlisted errno still counts as a failure, but never as a device error.
      return DosError::InvalidAccess;
  }
}

std::optional<std::uint8_t> CriticalCodeOf(DosError error) {
  const std::uint16_t number = NumberOf(error);
  // Accepts 19 to 31: DataError (23) gives 4, while FailOnCritical (83) gives nothing, so it
  // raises no second critical error.
  if (number < kFirstCriticalError || number > kFirstCriticalError + 12) return std::nullopt;
  return static_cast<std::uint8_t>(number - kFirstCriticalError);
}

}  // namespace kirvo
