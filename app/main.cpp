#include "app/run_driver.hpp"
#include "dos/command_tail.hpp"
#include "dos/console.hpp"

int main(int argc, char* argv[]) {
  kirvo::StandardOutput standard_output(kirvo::StandardOutputIsTerminal()
                                            ? kirvo::ConsoleKind::Terminal
                                            : kirvo::ConsoleKind::Redirected);
  kirvo::OutputWriter out(standard_output);
  // Holds the tail and the file spec's own spelling (`command_tail.spec_spelling`).
  const kirvo::CommandTail command_tail = kirvo::CommandTailFromArguments(argc, argv);
  kirvo::ExitStatus status = kirvo::RunSteps(command_tail, out);
  out.Flush();
  return static_cast<int>(status);
}
