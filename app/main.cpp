#include "app/run_driver.hpp"
#include "dos/command_tail.hpp"
#include "dos/console.hpp"

int main(int argc, char* argv[]) {
  kirvo::StandardOutput standard_output(kirvo::StandardOutputKind());
  kirvo::OutputWriter out(standard_output);
  kirvo::ExitStatus status = kirvo::RunSteps(kirvo::CommandTailFromArguments(argc, argv), out);
  standard_output.Close();
  return static_cast<int>(status);
}
