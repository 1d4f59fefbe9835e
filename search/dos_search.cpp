#include "search/dos_search.hpp"

#include "dos/find.hpp"

namespace kirvo {
namespace {

constexpr std::size_t kNameField = 12;  // NAME.EXT at most
constexpr std::uint16_t kFirstDeviceError = 19;
constexpr std::uint16_t kErrFileNotFound = NumberOf(DosError::FileNotFound);
constexpr std::uint16_t kErrNoMoreFiles = NumberOf(DosError::NoMoreFiles);

FindRecord CountRecord;
FindRecord ListRecord;
std::string PathBuffer;
std::uint8_t CriticalFlag = 0;  // 0, or critical-error code + 1

std::uint8_t CatchCriticalError(std::uint8_t code) {
  CriticalFlag = static_cast<std::uint8_t>(code + 1);
  return 0;  // ignore: the find fails and the error number tells the caller
}

// Installs the module's critical-error handler and the record as transfer address for one
// call; puts back what it found on every path out of the call.
class GuardedCall {
 public:
  explicit GuardedCall(FindRecord& record)
      : saved_handler_(GetCriticalErrorHandler()), saved_record_(GetTransferAddress()) {
    SetCriticalErrorHandler(CatchCriticalError);
    CriticalFlag = 0;
    SetTransferAddress(&record);
  }
  ~GuardedCall() {
    SetTransferAddress(saved_record_);
    SetCriticalErrorHandler(saved_handler_);
  }
  GuardedCall(const GuardedCall&) = delete;
  GuardedCall& operator=(const GuardedCall&) = delete;

  // A device fault seen during the find overrides whatever the find answered.
  static std::uint16_t Checked(std::uint16_t dos_error) {
    if (CriticalFlag != 0) return static_cast<std::uint16_t>(kFirstDeviceError + CriticalFlag - 1);
    return dos_error;
  }

 private:
  CriticalErrorHandler saved_handler_;
  FindRecord* saved_record_;
};

// The file spec up to its first zero byte; never cut, since host paths outgrow DOS's 79 characters.
void CopySpec(std::string_view spec) {
  PathBuffer.assign(spec.substr(0, spec.find('\0')));
}

std::uint16_t ReadWord(const FindRecord& record, std::size_t offset) {
  return static_cast<std::uint16_t>(record.bytes[offset] | (record.bytes[offset + 1] << 8));
}

bool Counts(const FindRecord& record, bool exact, std::uint16_t mask) {
  return !exact || (record.bytes[FindRecord::kAttribute] & 31) == (mask & 0xFF);
}

}  // namespace

void FileCount(std::string_view spec, std::int16_t attr, int& count, std::int16_t& err) {
  int matches = 0;
  std::uint16_t error = kErrFileNotFound;
  if (!spec.empty()) {
    GuardedCall call(CountRecord);
    CopySpec(spec);
    const bool exact = attr < 0;
    const auto mask = static_cast<std::uint16_t>(exact ? -static_cast<int>(attr) : attr);
    error = GuardedCall::Checked(FindFirstFile(PathBuffer, mask));
    while (error == 0) {
      // Only an exact count looks at attributes beyond what the find tells.
      if (exact) CompleteFindRecord(CountRecord);
      if (Counts(CountRecord, exact, mask)) ++matches;
      error = GuardedCall::Checked(FindNextFile());
    }
  }
  if (error == kErrNoMoreFiles) error = 0;
  err = static_cast<std::int16_t>(error);
  count = error == 0 ? matches : 0;
}

void FindFirst(std::string_view spec, std::int16_t attr, std::int16_t& err) {
  if (spec.empty()) {
    err = kErrFileNotFound;
    return;
  }
  GuardedCall call(ListRecord);
  CopySpec(spec);
  err = static_cast<std::int16_t>(
      GuardedCall::Checked(FindFirstFile(PathBuffer, static_cast<std::uint16_t>(attr))));
}

void FindNext(std::int16_t& err) {
  GuardedCall call(ListRecord);
  err = static_cast<std::int16_t>(GuardedCall::Checked(FindNextFile()));
}

void GetName(std::string& name, int& length) {
  if (name.size() < kNameField) {
    length = -1;
    return;
  }
  int copied = 0;
  for (std::size_t i = FindRecord::kName; i < FindRecord::kName + kNameField; ++i) {
    if (ListRecord.bytes[i] == 0) break;
    name[static_cast<std::size_t>(copied++)] = static_cast<char>(ListRecord.bytes[i]);
  }
  length = copied;
}

void GetAttr(std::int16_t& attr) {
  CompleteFindRecord(ListRecord);
  attr = static_cast<std::int8_t>(ListRecord.bytes[FindRecord::kAttribute]);
}

void GetDate(std::int16_t& month, std::int16_t& day, std::int16_t& year) {
  CompleteFindRecord(ListRecord);
  const std::uint16_t date = ReadWord(ListRecord, FindRecord::kDate);
  month = static_cast<std::int16_t>((date >> 5) & 15);
  day = static_cast<std::int16_t>(date & 31);
  year = static_cast<std::int16_t>((date >> 9) + 1980);
}

void GetTime(std::int16_t& hour, std::int16_t& minute, std::int16_t& second) {
  CompleteFindRecord(ListRecord);
  const std::uint16_t time = ReadWord(ListRecord, FindRecord::kTime);
  hour = static_cast<std::int16_t>(time >> 11);
  minute = static_cast<std::int16_t>((time >> 5) & 63);
  second = static_cast<std::int16_t>((time & 31) * 2);
}

void GetSize(std::uint32_t& size) {
  CompleteFindRecord(ListRecord);
  size = 0;
  for (int i = 3; i >= 0; --i) {
    size = (size << 8) | ListRecord.bytes[FindRecord::kSize + static_cast<std::size_t>(i)];
  }
}

}  // namespace kirvo
