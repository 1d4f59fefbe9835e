/*
 * Runs file searches through the session's find services and decodes the records they fill in.
 * Counting and listing use separate records, so a count does not overwrite the entry being listed.
 * Each search runs under a GuardedCall, and its status goes through Checked, which lets a critical
 * error noted in CriticalFlag replace the number. The getters read ListRecord, so they describe
 * the entry left there by the latest FindFirst or FindNext.
 */
#include "search/dos_search.hpp"

namespace kirvo {
namespace {

constexpr std::size_t kNameField = 12;  // NAME.EXT at most
constexpr std::uint16_t kErrFileNotFound = NumberOf(DosError::FileNotFound);
constexpr std::uint16_t kErrNoMoreFiles = NumberOf(DosError::NoMoreFiles);

// Low byte first: bytes 0x21, 0x5A give 0x5A21.
std::uint16_t ReadWord(const FindRecord& record, std::size_t offset) {
  return static_cast<std::uint16_t>(record.bytes[offset] | (record.bytes[offset + 1] << 8));
}

// An exact count compares only the low five attribute bits, so 0x30 matches mask 16 although its
// archive bit is set.
bool Counts(const FindRecord& record, bool exact, std::uint16_t mask) {
  return !exact || (record.bytes[FindRecord::kAttribute] & 31) == (mask & 0xFF);
}

}  // namespace

// Installs the module's critical-error handler and the record as transfer address for one
// call; puts back what it found on every path out of the call.
class DosSearch::GuardedCall {
 public:
  GuardedCall(DosSearch& search, FindRecord& record)
      : find_(search.dos_.Find()),
        saved_handler_(find_.GetCriticalErrorHandler()),
        saved_record_(find_.GetTransferAddress()) {
    find_.SetCriticalErrorHandler(&search);
    // Without this, an error from an earlier call would make Checked report a failure for this
    // one.
    search.CriticalFlag = 0;
    find_.SetTransferAddress(&record);
  }
  ~GuardedCall() {
    find_.SetTransferAddress(saved_record_);
    find_.SetCriticalErrorHandler(saved_handler_);
  }
  GuardedCall(const GuardedCall&) = delete;
  GuardedCall& operator=(const GuardedCall&) = delete;

 private:
  FindServices& find_;
  CriticalErrorHandler* saved_handler_;
  FindRecord* saved_record_;
};

std::uint8_t DosSearch::OnCriticalError(std::uint8_t code) {
  // Stored one higher so that code 0 still differs from "no error"; Checked takes the 1 off again.
  CriticalFlag = static_cast<std::uint8_t>(code + 1);
  return 0;  // ignore: the find fails and the error number tells the caller
}

DosStatus DosSearch::Checked(DosStatus status) const {
  if (CriticalFlag != 0) {
    status.number = static_cast<std::uint16_t>(kFirstCriticalError + CriticalFlag - 1);
  }
  return status;
}

// The file spec up to its first zero byte; never cut, since host paths outgrow DOS's 79
// characters.
void DosSearch::CopySpec(const SpelledPath& spec) {
  // Without a zero byte this is npos, which keeps the whole text. The position found in the DOS
  // spelling cuts both spellings.
  const std::size_t end = spec.Dos().find('\0');
  PathBuffer.assign(spec.Dos().substr(0, end));
  TypedBuffer.assign(spec.Typed().substr(0, end));
}

void DosSearch::FileCount(const SpelledPath& spec, std::int16_t attr, int& count,
                          std::int16_t& err) {
  int host_error = 0;
  FileCount(spec, attr, count, err, host_error);
}

void DosSearch::FileCount(const SpelledPath& spec, std::int16_t attr, int& count, std::int16_t& err,
                          int& host_error) {
  int matches = 0;
  // Stays in place for an empty spec, which is thus reported as not found without any search.
  DosStatus error{kErrFileNotFound};
  if (!spec.Dos().empty()) {
    GuardedCall call(*this, CountRecord);
    CopySpec(spec);
    const bool exact = attr < 0;
    // A negative attr asks for an exact match on its absolute value: -16 counts only entries whose
    // low five bits equal 16.
    const auto mask = static_cast<std::uint16_t>(exact ? -static_cast<int>(attr) : attr);
    FindServices& find = dos_.Find();
    error = Checked(find.FindFirst(SpelledPath(PathBuffer, TypedBuffer), mask, FindUse::Counting));
    while (error == 0) {
      // Only an exact count looks at attributes beyond what the find tells.
      if (exact) find.CompleteRecord(CountRecord);
      if (Counts(CountRecord, exact, mask)) ++matches;
      error = Checked(find.FindNext());
    }
  }
  // Running out of files is the normal end of the loop; any other error, even after some matches,
  // sets the count to 0.
  if (error == kErrNoMoreFiles) error = {};
  err = static_cast<std::int16_t>(error.number);
  host_error = error.host_error;
  count = error == 0 ? matches : 0;
}

void DosSearch::FindFirst(const SpelledPath& spec, std::int16_t attr, std::int16_t& err) {
  // Returns before ListRecord is touched, so the getters still see the previous entry.
  if (spec.Dos().empty()) {
    err = kErrFileNotFound;
    return;
  }
  GuardedCall call(*this, ListRecord);
  CopySpec(spec);
  err = static_cast<std::int16_t>(Checked(dos_.Find().FindFirst(
      SpelledPath(PathBuffer, TypedBuffer), static_cast<std::uint16_t>(attr))));
}

void DosSearch::FindNext(std::int16_t& err) {
  // The previous call put the old transfer address back, so ListRecord has to be installed again
  // to continue the listing.
  GuardedCall call(*this, ListRecord);
  err = static_cast<std::int16_t>(Checked(dos_.Find().FindNext()));
}

void DosSearch::GetName(std::string& name, int& length) {
  // The caller supplies the room: under 12 characters nothing is written and length is -1.
  // Otherwise characters past length keep their old content.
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

void DosSearch::GetAttr(std::int16_t& attr) {
  dos_.Find().CompleteRecord(ListRecord);
  attr = static_cast<std::int8_t>(ListRecord.bytes[FindRecord::kAttribute]);
}

void DosSearch::GetDate(std::int16_t& month, std::int16_t& day, std::int16_t& year) {
  // Fills in what the find may have left out, so it must come before the bytes are read.
  dos_.Find().CompleteRecord(ListRecord);
  const std::uint16_t date = ReadWord(ListRecord, FindRecord::kDate);
  // 0x5A21 decodes to month 1, day 1 and year 45 + 1980 = 2025.
  month = static_cast<std::int16_t>((date >> 5) & 15);
  day = static_cast<std::int16_t>(date & 31);
  year = static_cast<std::int16_t>((date >> 9) + 1980);
}

void DosSearch::GetTime(std::int16_t& hour, std::int16_t& minute, std::int16_t& second) {
  dos_.Find().CompleteRecord(ListRecord);
  const std::uint16_t time = ReadWord(ListRecord, FindRecord::kTime);
  hour = static_cast<std::int16_t>(time >> 11);
  minute = static_cast<std::int16_t>((time >> 5) & 63);
  // Seconds are stored halved, so only even values come out: 0x6DAF is 13:45:30.
  second = static_cast<std::int16_t>((time & 31) * 2);
}

void DosSearch::GetSize(std::uint32_t& size) {
  dos_.Find().CompleteRecord(ListRecord);
  size = 0;
  // Starts at the highest byte because the lowest is stored first: 0, 1, 0, 0 gives 256.
  for (int i = 3; i >= 0; --i) {
    size = (size << 8) | ListRecord.bytes[FindRecord::kSize + static_cast<std::size_t>(i)];
  }
}

void DosSearch::GetEntry(DosEntryRef& entry) {
  // Without an entry for the record, the caller gets a default DosEntryRef, not the old value.
  entry = dos_.Find().EntryOf(ListRecord).value_or(DosEntryRef{});
}

}  // namespace kirvo
