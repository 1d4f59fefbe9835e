#include "dos/console.hpp"

#include <array>
#include <string>

#include "host/process.hpp"
#include "host/terminal.hpp"

namespace kirvo {
namespace {

constexpr std::size_t kBufferLimit = 1 << 16;

// The DOS colour numbers in the order of the ANSI ones (CGA swaps red and blue).
constexpr std::array<int, 8> kAnsiOfCga = {0, 4, 2, 6, 1, 5, 3, 7};

int AnsiColour(int cga, int base) {
  int c = cga & 15;
  int bright = c >= 8 ? 60 : 0;
  return base + bright + kAnsiOfCga[static_cast<std::size_t>(c & 7)];
}

}  // namespace

ConsoleKind StandardOutputKind() {
  return StandardOutputIsTerminal() ? ConsoleKind::Terminal : ConsoleKind::Redirected;
}

std::string Cp437ToTerminal(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      shown.push_back(c);
    } else {
      shown.append(Cp437Glyph(static_cast<unsigned char>(c)));
    }
  }
  return shown;
}

bool ConsoleIsInteractive() {
  return StandardInputIsTerminal() && StandardOutputIsTerminal();
}

void WaitForConsoleKey() {
  WaitForKey();
}

bool DiagnosticsShareTheConsole() {
  return StandardOutputIsTerminal() && StandardErrorIsTerminal();
}

void WriteDiagnostic(std::string_view message, DiagnosticStart start) {
  WriteErrorLine(message, start == DiagnosticStart::OnANewLine ? ErrorLineStart::OnANewLine
                                                               : ErrorLineStart::Here);
}

StandardOutput::StandardOutput(ConsoleKind kind, LostOutputStatus lost_output)
    : kind_(kind), lost_output_(lost_output) {
  buffer_.reserve(kBufferLimit);
}

StandardOutput::~StandardOutput() {
  Flush();
}

void StandardOutput::PutBytes(std::string_view bytes) {
  if (kind_ == ConsoleKind::Terminal) {
    PutRaw(Cp437ToTerminal(bytes));
  } else {
    PutRaw(bytes);
  }
}

void StandardOutput::ClearScreen() {
  if (kind_ == ConsoleKind::Terminal) PutRaw("\x1b[H\x1b[2J");
}

void StandardOutput::SetColours(int foreground, int background) {
  if (kind_ != ConsoleKind::Terminal) return;
  // Light grey on black is the console's normal look: the terminal's own default.
  if ((foreground & 15) == 7 && (background & 15) == 0) {
    PutRaw("\x1b[0m");
    return;
  }
  PutRaw("\x1b[0;" + std::to_string(AnsiColour(foreground, 30)) + ";" +
         std::to_string(AnsiColour(background, 40)) + "m");
}

void StandardOutput::PutRaw(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferLimit) Flush();
}

void StandardOutput::Flush() {
  OutputError error = descriptor_.Write(buffer_);
  buffer_.clear();
  if (error) EndForLostOutput(error, lost_output_);
}

void StandardOutput::Close() {
  Flush();
  if (OutputError error = descriptor_.Close()) EndForLostOutput(error, lost_output_);
}

}  // namespace kirvo
