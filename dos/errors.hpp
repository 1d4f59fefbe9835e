// DOS error numbers, and the one reading of a host error in their terms.
#pragma once

#include <cstdint>
#include <optional>

#include "dos/listed_file.hpp"
#include "host/result.hpp"

namespace kirvo {

// DOS extended error numbers as the services of this DOS give them.
enum class [[nodiscard]] DosError : std::uint16_t{
    None = 0, FileNotFound = 2, PathNotFound = 3, TooManyOpenFiles = 4, AccessDenied = 5,
    NotEnoughMemory = 8,
    InvalidAccess = 12,  // not a regular file, and host errors DOS has no number for
    InvalidDrive = 15, NoMoreFiles = 18,
    // Critical device errors: 19 + the critical-error code.
    DriveNotReady = 21,   // code 2
    DataError = 23,       // code 4 (CRC)
    GeneralFailure = 31,  // code 12
    FailOnCritical = 83,  // a find after its critical-error handler answered
};

constexpr std::uint16_t NumberOf(DosError error) {
  return static_cast<std::uint16_t>(error);
}

// The DOS error of a host errno value. ENOENT is a missing file; a missing directory on a path
// is the caller's PathNotFound.
DosError DosErrorOfHost(int host_error);

// A DOS error, and the host's reason behind it (an errno value), as DOS's extended error
// information tells more than the error number. The reason is 0 where the host gave none: a
// fault of the emulated device, a listed name that is no longer a regular file.
struct DosFailure {
  DosError error = DosError::None;
  int host_error = 0;
};

// The failure of a host errno value, with it as the reason.
inline DosFailure DosFailureOfHost(int host_error) {
  return {DosErrorOfHost(host_error), host_error};
}

// A directory that is not there, in the terms of a path.
constexpr DosError AsPathError(DosError error) {
  return error == DosError::FileNotFound ? DosError::PathNotFound : error;
}
constexpr DosFailure AsPathError(DosFailure failure) {
  return {AsPathError(failure.error), failure.host_error};
}

// Device errors are 19 + the critical-error code.
inline constexpr std::uint16_t kFirstCriticalError = 19;

// The critical-error code (0-12) of a device error, nothing for other errors.
std::optional<std::uint8_t> CriticalCodeOf(DosError error);
inline bool IsCritical(DosError error) {
  return CriticalCodeOf(error).has_value();
}

// What the program was doing when the host failed it, and how: opening or reading a listed
// file, searching a directory, or getting memory for anything.
enum class FileOperation { Open, Read, Search, Memory };
struct FileFailure {
  FileOperation operation = FileOperation::Open;
  DosError error = DosError::None;
  DosEntryRef entry{};  // Open, Read: the listed file
  int host_error = 0;   // the host's reason, 0 when it gave none
};

// A DOS service's value, or the error that stopped it, with the host's reason where it gave one.
template <typename T>
class [[nodiscard]] DosResult : public Result<T, DosFailure> {
 public:
  using Result<T, DosFailure>::Result;
  DosResult(DosError error) : Result<T, DosFailure>(DosFailure{error}) {}  // NOLINT: implicit

  // DosError::None when the call succeeded.
  DosError Error() const { return this->Ok() ? DosError::None : this->FailureOf().error; }
  // The host's reason behind the error; 0 when the call succeeded or the host gave none.
  int HostReason() const { return this->Ok() ? 0 : this->FailureOf().host_error; }
  // Error and reason together, to hand on; only for a result that is not Ok().
  const DosFailure& Failure() const { return this->FailureOf(); }
};

// How a DOS call that hands back no value ended: 0 or the DOS error number, as the call leaves
// it in AX, and the host's reason behind an error where the host gave one. It reads as the
// number, for the callers that want no more.
struct DosStatus {
  std::uint16_t number = 0;
  int host_error = 0;

  operator std::uint16_t() const { return number; }  // NOLINT: implicit
};

}  // namespace kirvo
