#include "app/run_driver.hpp"
#include "dos/console.hpp"

int main(int argc, char* argv[]) {
  // Neither takes memory: running short of it is the run's to report.
  kirvo::StandardOutput standard_output(kirvo::StandardOutputKind(),
                                        static_cast<int>(kirvo::ExitStatus::Failure));
  kirvo::OutputWriter out(standard_output);
  kirvo::ExitStatus status = kirvo::RunProgram(argc, argv, out);
  standard_output.Close();
  return static_cast<int>(status);
}
