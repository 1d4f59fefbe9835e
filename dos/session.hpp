// One emulated DOS: its drive and the state of its services. The DOS calls act on the active
// session, the innermost one alive; a run makes one, and so does each test that needs one.
#pragma once

#include "dos/drive.hpp"
#include "dos/find.hpp"

namespace kirvo {

class DosSession {
 public:
  DosSession();   // becomes the active session
  ~DosSession();  // the one before it is active again
  DosSession(const DosSession&) = delete;
  DosSession& operator=(const DosSession&) = delete;

  Drive& GetDrive() { return drive_; }
  FindServices& Find() { return find_; }

 private:
  Drive drive_;
  FindServices find_{drive_};
  DosSession* previous_;
};

// The active session; one that lives for the rest of the process when none is alive.
DosSession& ActiveDosSession();

}  // namespace kirvo
