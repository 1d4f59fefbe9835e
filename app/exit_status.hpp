// How a run ends for the shell that started it.
#pragma once

namespace kirvo {

// As grep has them: a script can tell "found", "found nothing" and "could not do it" apart.
enum class ExitStatus {
  Success = 0,       // the run did what was asked and found something
  NothingFound = 1,  // the run went well and found nothing
  Failure = 2,       // the run could not do what was asked
};

}  // namespace kirvo
