#include "app/run_driver.hpp"
#include "dos/command_tail.hpp"
#include "dos/console.hpp"

int main(int argc, char* argv[]) {
  kirvo::StandardOutput standard_output(kirvo::StandardOutputKind(),
                                        static_cast<int>(kirvo::ExitStatus::Failure));
  kirvo::OutputWriter out(standard_output);
  // Holds the tail and the file spec's own spelling (`command_tail.spec_spelling`).
  const kirvo::CommandTail command_tail = kirvo::CommandTailFromArguments(argc, argv);
  kirvo::ExitStatus status = kirvo::RunSteps(command_tail, out);
  standard_output.Close();
  return static_cast<int>(status);
}
