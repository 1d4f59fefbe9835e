/*
 * Checks by table how a host errno becomes a DOS error number, and which DOS errors also have a
 * critical-error code.
 */
#include "dos/errors.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace kirvo {
namespace {

TEST(DosErrorOfHost, Table) {
  struct Case {
    int host_error;
    std::uint16_t dos_error;
  };
  // Several errno values share one DOS number, so the mapping cannot be reversed. Zero stays zero:
  // success is not an error.
  const Case cases[] = {
      {0, 0},          {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},
      {EACCES, 5},     {EPERM, 5},   {EMFILE, 4},  {ENFILE, 4},       {ENOMEM, 8},
      {ENOMEDIUM, 21}, {ENXIO, 21},  {ENODEV, 21}, {EBADMSG, 23},     {EUCLEAN, 23},
      {EIO, 31},       {EISDIR, 12}, {EINVAL, 12}, {EROFS, 12},       {EOVERFLOW, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberOf(DosErrorOfHost(c.host_error)), c.dos_error) << "errno " << c.host_error;
  }
}

TEST(CriticalCodeOf, DeviceErrorsOnly) {
  struct Case {
    DosError error;
    std::optional<std::uint8_t> code;
  };
  // The code is the DOS number minus 19: general failure, 31, gives 12. So 19 gives 0, a real code
  // and not the empty result, while 32 lies past the range and has none.
  const Case cases[] = {
      {DosError::DriveNotReady, 2},
      {DosError::DataError, 4},
      {DosError::GeneralFailure, 12},
      {DosError::None, {}},
      {DosError::FileNotFound, {}},
      {DosError::NoMoreFiles, {}},
      {DosError::AccessDenied, {}},
      {DosError::FailOnCritical, {}},
      {DosError::InvalidAccess, {}},
      {DosError{19}, 0},
      {DosError{32}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CriticalCodeOf(c.error), c.code) << NumberOf(c.error);
}

}  // namespace
}  // namespace kirvo
