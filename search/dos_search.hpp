// Directory searches by wildcard spec over the DOS find services: a counting pass, a listing
// pass and accessors of its current entry. Every call leaves the caller's transfer address and
// critical-error entry as it found them, and a critical device error comes back as 19 + code
// instead of a prompt.
#pragma once

#include <cstdint>
#include <string>

#include "dos/find.hpp"
#include "dos/listed_file.hpp"
#include "dos/names.hpp"
#include "dos/session.hpp"

namespace kirvo {

// Error numbers are DOS's: 0 success, 2 file not found, 3 path not found, 18 no more files,
// 19-31 critical device errors.
class DosSearch final : private CriticalErrorHandler {
 public:
  explicit DosSearch(DosSession& dos) : dos_(dos) {}
  DosSearch(const DosSearch&) = delete;
  DosSearch& operator=(const DosSearch&) = delete;

  // `count` never wraps; it is 0 whenever err is not 0. A negative attr counts only entries
  // whose attribute byte (low five bits) is exactly -attr.
  void FileCount(const SpelledPath& spec, std::int16_t attr, int& count, std::int16_t& err);
  // The same, with the host's reason (an errno value) behind a failed count: 0 when err is 0
  // or the host gave none.
  void FileCount(const SpelledPath& spec, std::int16_t attr, int& count, std::int16_t& err,
                 int& host_error);

  void FindFirst(const SpelledPath& spec, std::int16_t attr, std::int16_t& err);
  void FindNext(std::int16_t& err);

  // Copies the current entry's name over the start of `name` (which keeps its length);
  // length = bytes copied, or -1 when `name` is shorter than 12 and left untouched.
  void GetName(std::string& name, int& length);
  // The other accessors decode the current entry's attributes, date, time and size; the find
  // services fill those in when one of them first asks.
  void GetAttr(std::int16_t& attr);
  void GetDate(std::int16_t& month, std::int16_t& day, std::int16_t& year);
  void GetTime(std::int16_t& hour, std::int16_t& minute, std::int16_t& second);
  void GetSize(std::uint32_t& size);
  // The directory entry behind the current entry, for opening it later without looking its
  // name up again; an empty reference for "." and "..".
  void GetEntry(DosEntryRef& entry);

 private:
  class GuardedCall;

  std::uint8_t OnCriticalError(std::uint8_t code) override;
  // A device fault seen during the find overrides whatever the find answered.
  DosStatus Checked(DosStatus status) const;
  void CopySpec(const SpelledPath& spec);

  DosSession& dos_;
  FindRecord CountRecord;
  FindRecord ListRecord;
  std::string PathBuffer;
  std::string TypedBuffer;        // the user's spelling of PathBuffer
  std::uint8_t CriticalFlag = 0;  // 0, or critical-error code + 1
};

}  // namespace kirvo
