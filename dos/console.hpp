// Standard output as the DOS console shows it on a terminal, or as a redirected stream.
#pragma once

#include <string>
#include <string_view>

#include "host/standard_output.hpp"
#include "host/terminal.hpp"
#include "text/output.hpp"

namespace kirvo {

// The code page 437 glyph of a byte, in UTF-8 (bytes 1-31 and 127 as their pictures).
std::string_view Cp437Glyph(unsigned char byte);

// Console bytes as a terminal should show them: every byte as its glyph, CR and LF kept.
std::string Cp437ToTerminal(std::string_view bytes);

// What this process's standard output is.
ConsoleKind StandardOutputKind();

// Standard error, where kirvo's own Linux messages go, never DOS output: `kirvo: `, the
// message and a line end, in one write. A line that goes on from the one before it (`Try
// 'kirvo --help' ...`) has no `kirvo: ` of its own.
enum class DiagnosticStart { ProgramName, Continued };
void WriteDiagnosticLine(std::string_view message,
                         DiagnosticStart start = DiagnosticStart::ProgramName);

// True when a key can be asked for: standard input and standard output are both terminals.
bool ConsoleIsInteractive();
// Waits for one key on standard input, the terminal in single-key mode meanwhile.
void WaitForConsoleKey();

// Buffered standard output. A failed write ends the process: a closed pipe quietly, any other
// failure with one line on standard error and the failure status.
class StandardOutput final : public ByteSink {
 public:
  // On a terminal, the control sequences it takes come from the environment (TERM, NO_COLOR).
  explicit StandardOutput(ConsoleKind kind);
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  ConsoleKind Kind() const override { return kind_; }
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
  TerminalControls controls_;
  OutputDescriptor descriptor_ = OutputDescriptor::StandardOutput();
  std::string buffer_;
};

}  // namespace kirvo
