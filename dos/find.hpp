// The DOS find services over the drive: transfer address, critical-error entry, Find First File
// and Find Next File filling a DOS find record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "dos/errors.hpp"
#include "dos/listed_file.hpp"
#include "dos/names.hpp"
#include "dos/snapshot.hpp"

namespace kirvo {

class Drive;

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

// The critical-error entry: DOS calls it during a find with the critical-error code (0–12) and
// takes its answer (0 ignore, 1 retry, 2 abort, 3 fail). The host never prompts the user.
class CriticalErrorHandler {
 public:
  virtual std::uint8_t OnCriticalError(std::uint8_t code) = 0;

 protected:
  ~CriticalErrorHandler() = default;
};

// What a search's records are for. A counting search fills in everything but the name, so
// that a pattern whose name part matches every name counts the entries of its extensions
// before any of them is given its DOS name: a count that is going to be refused costs no
// naming.
enum class FindUse : std::uint8_t { Listing, Counting };

// The find services of one DOS session: transfer address, critical-error entry, Find First
// File and Find Next File over the drive's snapshots.
class FindServices {
 public:
  explicit FindServices(Drive& drive) : drive_(drive) {}
  FindServices(const FindServices&) = delete;
  FindServices& operator=(const FindServices&) = delete;

  FindRecord* GetTransferAddress() const { return transfer_; }
  void SetTransferAddress(FindRecord* record) { transfer_ = record; }
  CriticalErrorHandler* GetCriticalErrorHandler() const { return handler_; }
  void SetCriticalErrorHandler(CriticalErrorHandler* handler) { handler_ = handler; }

  // Find First File with `mask` and `spec` (read up to its first zero byte), filling the record
  // at the transfer address with the entry's name and what the directory listing tells of it.
  // 0 when DOS would clear the carry, else the error number, with the host's reason behind a
  // directory that could not be read or looked into.
  DosStatus FindFirst(const SpelledPath& spec, std::uint16_t mask, FindUse use = FindUse::Listing);
  // Find Next File on the record at the transfer address: 0, or the error (18 at the end).
  DosStatus FindNext();

  // Fills in the attributes, time, date and size of the entry a find put into `record`, from
  // the host as it is now: the finds leave them out, since most searches only want names.
  void CompleteRecord(FindRecord& record);

  // The directory entry that the last find on `record` returned; nothing for "." and "..",
  // and for a record no search is on.
  std::optional<DosEntryRef> EntryOf(const FindRecord& record) const;

  // Test seam, not reachable from the command line: the find after `finds_before` more finds
  // meets a device fault with `critical_code`, reported through the critical-error entry.
  void InjectDeviceFault(std::uint8_t critical_code, int finds_before = 0);

 private:
  struct Search {
    DosSnapshot* directory = nullptr;
    std::array<char, 11> pattern{};
    std::uint8_t mask = 0;
    bool with_dots = false;  // "." and ".." come first
    bool unnamed = false;    // matched by extension and attributes alone, names left out
    std::uint32_t number = 0;
    std::uint32_t current = 0;    // position after the entry the record holds, 0: none
    std::uint32_t completed = 0;  // position whose details the record holds, 0: none
  };
  struct InjectedFault {
    std::uint8_t code = 0;
    int finds_before = 0;
  };

  FindRecord& CurrentRecord() { return transfer_ != nullptr ? *transfer_ : default_record_; }
  const Search* SearchOn(const FindRecord& record) const;
  std::uint16_t CriticalError(std::uint8_t code);
  DosStatus Fail(DosFailure failure);
  std::optional<std::uint8_t> TakeInjectedFault();
  DosStatus StartSearch(const SpelledPath& spec, std::uint16_t mask, FindUse use,
                        FindRecord& record);
  DosStatus Advance(Search& search, FindRecord& record);

  Drive& drive_;
  FindRecord default_record_;
  FindRecord* transfer_ = &default_record_;
  CriticalErrorHandler* handler_ = nullptr;
  std::optional<InjectedFault> fault_;
  std::unordered_map<const FindRecord*, Search> searches_;  // keyed by the record's address
  std::uint32_t next_number_ = 1;
};

}  // namespace kirvo
