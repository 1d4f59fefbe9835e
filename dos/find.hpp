// The DOS find services over the host directory: transfer address, critical-error entry,
// Find First File and Find Next File filling a DOS find record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kirvo {

// A DOS find record as DOS fills it (43 bytes used, 44 reserved).
struct FindRecord {
  static constexpr std::size_t kReserved = 0;    // 21 bytes: state of the search
  static constexpr std::size_t kAttribute = 21;  // 1 byte
  static constexpr std::size_t kTime = 22;       // 2 bytes, packed hours/minutes/seconds÷2
  static constexpr std::size_t kDate = 24;       // 2 bytes, packed year−1980/month/day
  static constexpr std::size_t kSize = 26;       // 4 bytes, little-endian
  static constexpr std::size_t kName = 30;       // 13 bytes, NAME.EXT, zero-terminated
  std::array<std::uint8_t, 44> bytes{};
};

// Attribute bits.
inline constexpr std::uint8_t kAttrReadOnly = 1;
inline constexpr std::uint8_t kAttrHidden = 2;
inline constexpr std::uint8_t kAttrSystem = 4;
inline constexpr std::uint8_t kAttrVolume = 8;
inline constexpr std::uint8_t kAttrDirectory = 16;
inline constexpr std::uint8_t kAttrArchive = 32;

// DOS error numbers the find services give.
inline constexpr std::uint16_t kErrFileNotFound = 2;
inline constexpr std::uint16_t kErrPathNotFound = 3;
inline constexpr std::uint16_t kErrTooManyOpenFiles = 4;
inline constexpr std::uint16_t kErrAccessDenied = 5;
inline constexpr std::uint16_t kErrNotEnoughMemory = 8;
inline constexpr std::uint16_t kErrInvalidDrive = 15;
inline constexpr std::uint16_t kErrNoMoreFiles = 18;
inline constexpr std::uint16_t kErrFailOnCritical = 83;  // the handler answered fail or ignore

// Critical-error codes as the handler receives them.
inline constexpr std::uint8_t kCriticalDriveNotReady = 2;
inline constexpr std::uint8_t kCriticalGeneralFailure = 12;

// The critical-error entry: receives the critical-error code (0–12), returns the answer
// (0 ignore, 1 retry, 2 abort, 3 fail). The host never prompts the user.
using CriticalErrorHandler = std::uint8_t (*)(std::uint8_t code);

FindRecord* GetTransferAddress();
void SetTransferAddress(FindRecord* record);

CriticalErrorHandler GetCriticalErrorHandler();
void SetCriticalErrorHandler(CriticalErrorHandler handler);

// Find First File with `mask` and `spec` (read up to its first zero byte), filling the record
// at the current transfer address. Returns 0 when DOS would clear the carry, else the error.
std::uint16_t FindFirstFile(std::string_view spec, std::uint16_t mask);

// Find Next File on the record at the current transfer address. 0, or the error (18 at the end).
std::uint16_t FindNextFile();

// Test seam, not reachable from the command line: the find after `finds_before` more finds
// meets a device fault with `critical_code`, reported through the critical-error entry.
void InjectDeviceFault(std::uint8_t critical_code, int finds_before = 0);

}  // namespace kirvo
