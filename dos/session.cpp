#include "dos/session.hpp"

namespace kirvo {
namespace {

DosSession* active = nullptr;

}  // namespace

DosSession::DosSession() : previous_(active) {
  active = this;
}

DosSession::~DosSession() {
  active = previous_;
}

DosSession& ActiveDosSession() {
  if (active == nullptr) {
    static DosSession* fallback = new DosSession();  // lives as long as the process
    return *fallback;
  }
  return *active;
}

}  // namespace kirvo
