// Standard output as the DOS console shows it on a terminal, or as a redirected stream.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "host/process.hpp"
#include "host/result.hpp"
#include "host/standard_output.hpp"
#include "host/terminal.hpp"
#include "text/code_page.hpp"
#include "text/cp437.hpp"
#include "text/output.hpp"

namespace kirvo {

// The characters of a code page as a DOS screen shows them; the upper half of any but 437 (the
// one the program knows by heart) as the C library converts it. The errno value when it has no
// conversion for the code page.
HostResult<CodePageGlyphs> GlyphsOfCodePage(CodePage page);

// Whether the user can be asked for a key: standard input and output are both a terminal.
bool ConsoleIsInteractive();

// Waits for one key on the console, read without echo and without waiting for a line end.
void WaitForConsoleKey();

// Whether standard output and standard error both show on a terminal, where their lines meet.
bool DiagnosticsShareTheConsole();

// Where a diagnostic line starts: the host's one enum, by the name the console's callers use.
using DiagnosticStart = ErrorLineStart;

// One `kirvo: ` line on standard error: what kirvo tells Linux users, never DOS output.
// OnANewLine first ends a line that standard output left open on the same terminal.
void WriteDiagnostic(std::string_view message, DiagnosticStart start = DiagnosticStart::Here);

// A line on standard error that goes on from the one before it (`Try 'kirvo --help' ...`),
// without a `kirvo: ` of its own.
void WriteDiagnosticContinuation(std::string_view line);

// What this process's standard output is.
ConsoleKind StandardOutputKind();

// Buffered standard output. A failed write ends the process with one line on standard error and
// `lost_output_status`; a closed pipe ends it by SIGPIPE before that, unless SIGPIPE is ignored.
// Writing takes no memory of its own beyond the buffer, which Prepare() (or else the first
// write) takes; where it could not, every write goes out at once.
class StandardOutput final : public ByteSink {
 public:
  static constexpr std::size_t kBufferSize = 1 << 14;

  // On a terminal, the control sequences it takes come from the environment (TERM, NO_COLOR),
  // and bytes outside printable ASCII show as their characters in `glyphs`.
  StandardOutput(ConsoleKind kind, int lost_output_status, CodePageGlyphs glyphs = {});
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  ConsoleKind Kind() const override { return kind_; }
  bool Prepare() override;
  void PutBytes(std::string_view bytes) override;
  void ClearScreen() override;
  void SetColours(int foreground, int background) override;
  void Flush() override;
  // Flushes and closes standard output, which must be checked: a file system may report a
  // failed write only now. A failure ends the process as a failed write does.
  void Close();

 private:
  void PutRaw(std::string_view bytes);
  [[noreturn]] void EndForLostOutput(int error_number) const;

  ConsoleKind kind_;
  int lost_output_status_;
  TerminalControls controls_;
  CodePageGlyphs glyphs_;
  OutputDescriptor descriptor_ = OutputDescriptor::StandardOutput();
  // kBufferSize bytes once prepared, from malloc: the library's operator new, even the nothrow
  // one, throws inside, and where memory is that short not even the exception can be made.
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char[], Free> buffer_;
  std::size_t filled_ = 0;
  bool buffer_tried_ = false;
};

}  // namespace kirvo
