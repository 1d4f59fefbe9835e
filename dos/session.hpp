// One emulated DOS: its drive and the state of its services (transfer address, critical-error
// entry, the searches under way). A run owns one and passes it down; each test that needs one
// makes its own.
#pragma once

#include "dos/drive.hpp"
#include "dos/find.hpp"

namespace kirvo {

class DosSession {
 public:
  DosSession() = default;
  DosSession(const DosSession&) = delete;
  DosSession& operator=(const DosSession&) = delete;

  Drive& GetDrive() { return drive_; }
  const Drive& GetDrive() const { return drive_; }
  FindServices& Find() { return find_; }

 private:
  Drive drive_;
  FindServices find_{drive_};
};

}  // namespace kirvo
