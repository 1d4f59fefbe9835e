// Standard output as the DOS console shows it on a terminal, or as a redirected stream.
#pragma once

#include <string>
#include <string_view>

#include "host/standard_output.hpp"
#include "text/cp437.hpp"
#include "text/output.hpp"

namespace kirvo {

// Console bytes as a terminal should show them: every byte as its glyph, CR and LF kept.
std::string Cp437ToTerminal(std::string_view bytes);

enum class ConsoleKind { Terminal, Redirected };

// Whether the user can be asked for a key: standard input and output are both a terminal.
bool ConsoleIsInteractive();

// Waits for one key on the console, read without echo and without waiting for a line end.
void WaitForConsoleKey();

// Whether standard output and standard error both show on a terminal, where their lines meet.
bool DiagnosticsShareTheConsole();

enum class DiagnosticStart { Here, OnANewLine };

// One `kirvo: ` line on standard error: what kirvo tells Linux users, never DOS output.
// OnANewLine first ends a line that standard output left open on the same terminal.
void WriteDiagnostic(std::string_view message, DiagnosticStart start = DiagnosticStart::Here);

// What this process's standard output is.
ConsoleKind StandardOutputKind();

// Buffered standard output. A failed write ends the process: a closed pipe quietly, any other
// failure with one line on standard error and the failure status.
class StandardOutput final : public ByteSink {
 public:
  // `lost_output`: the statuses the process ends with when the output cannot be delivered.
  StandardOutput(ConsoleKind kind, LostOutputStatus lost_output);
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  void PutBytes(std::string_view bytes) override;
  void ClearScreen() override;
  void SetColours(int foreground, int background) override;
  void Flush() override;
  // Flushes and closes standard output, which must be checked: a file system may report a
  // failed write only now. A failure ends the process as a failed write does.
  void Close();

 private:
  void PutRaw(std::string_view bytes);

  ConsoleKind kind_;
  LostOutputStatus lost_output_;
  OutputDescriptor descriptor_ = OutputDescriptor::StandardOutput();
  std::string buffer_;
};

}  // namespace kirvo
