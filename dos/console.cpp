/*
 * Carries the program's output to the host: DOS text through a buffered standard output,
 * diagnostics straight to standard error. Text enters through PutBytes, which on a terminal turns
 * bytes into glyphs, while colour and clear-screen requests become escape sequences if the
 * environment allows them. Both routes meet in PutRaw, so text and control sequences keep their
 * order in one buffer. A failed write or close ends the process, so callers get no error back.
 */
#include "dos/console.hpp"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "host/process.hpp"
#include "host/terminal.hpp"
#include "host/text_services.hpp"

namespace kirvo {
namespace {

// The DOS colour numbers in the order of the ANSI ones (CGA swaps red and blue).
constexpr std::array<int, 8> kAnsiOfCga = {0, 4, 2, 6, 1, 5, 3, 7};

// The low three bits pick the hue and bit 3 adds 60 for the bright range: 12 with base 30 gives 30
// + 60 + 1 = 91. Masking keeps the table index within 0 to 7 for any input.
int AnsiColour(int cga, int base) {
  int c = cga & 15;
  int bright = c >= 8 ? 60 : 0;
  return base + bright + kAnsiOfCga[static_cast<std::size_t>(c & 7)];
}

}  // namespace

ConsoleKind StandardOutputKind() {
  return StandardOutputIsTerminal() ? ConsoleKind::Terminal : ConsoleKind::Redirected;
}

HostResult<CodePageGlyphs> GlyphsOfCodePage(CodePage page) {
  if (page == CodePage::Cp437) return CodePageGlyphs();
  HostResult<std::array<std::string, 128>> upper = UpperHalfInUtf8(ConversionNameOf(page));
  if (!upper.Ok()) return HostFailure(upper.Error());
  return CodePageGlyphs(upper.Value());
}

bool ConsoleIsInteractive() {
  return StandardInputIsTerminal() && StandardOutputIsTerminal();
}

void WaitForConsoleKey() {
  // A terminal that cannot be read has no key to wait for: the run ends as after one.
  [[maybe_unused]] const HostResult<HostDone> waited = WaitForKey();
}

bool DiagnosticsShareTheConsole() {
  return StandardOutputIsTerminal() && StandardErrorIsTerminal();
}

void WriteDiagnostic(std::string_view message, DiagnosticStart start) {
  WriteErrorLine(message, start);
}

void WriteDiagnosticContinuation(std::string_view line) {
  WriteErrorContinuation(line);
}

StandardOutput::StandardOutput(ConsoleKind kind, int lost_output_status, CodePageGlyphs glyphs)
    : kind_(kind),
      lost_output_status_(lost_output_status),
      controls_(kind == ConsoleKind::Terminal ? TerminalControlsFromEnvironment()
                                              : TerminalControls{}),
      glyphs_(std::move(glyphs)) {}

// The attempt is recorded even when malloc fails, so PutRaw does not ask again on each write.
bool StandardOutput::Prepare() {
  buffer_tried_ = true;
  if (!buffer_) buffer_.reset(static_cast<char*>(std::malloc(kBufferSize)));
  return buffer_ != nullptr;
}

StandardOutput::~StandardOutput() {
  Flush();
}

void StandardOutput::PutBytes(std::string_view bytes) {
  if (kind_ != ConsoleKind::Terminal) {
    PutRaw(bytes);
    return;
  }
  ForTerminalWith(
      bytes, [this](unsigned char byte) { return glyphs_.Of(byte); },
      [this](std::string_view piece) { PutRaw(piece); });
}

void StandardOutput::ClearScreen() {
  if (controls_.screen) PutRaw("\x1b[H\x1b[2J");
}

void StandardOutput::SetColours(int foreground, int background) {
  if (!controls_.colours) return;
  // Light grey on black is the console's normal look: the terminal's own default.
  if ((foreground & 15) == 7 && (background & 15) == 0) {
    PutRaw("\x1b[0m");
    return;
  }
  // The leading 0 clears earlier attributes before the new pair is set: foreground 14 on
  // background 1 sends `0;93;44`.
  PutRaw("\x1b[0;" + std::to_string(AnsiColour(foreground, 30)) + ";" +
         std::to_string(AnsiColour(background, 40)) + "m");
}

void StandardOutput::PutRaw(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!buffer_tried_) Prepare();
  // Pending bytes go out first, so a piece too large for the buffer, written directly below,
  // cannot overtake them. With 16000 bytes held, 500 more would pass 16384 and force a flush.
  if (buffer_ && filled_ + bytes.size() > kBufferSize) Flush();
  if (!buffer_ || bytes.size() >= kBufferSize) {
    const HostResult<HostDone> written = descriptor_.Write(bytes);
    if (!written.Ok()) EndForLostOutput(written.Error());
    return;
  }
  std::memcpy(buffer_.get() + filled_, bytes.data(), bytes.size());
  filled_ += bytes.size();
}

void StandardOutput::Flush() {
  if (filled_ == 0) return;
  const HostResult<HostDone> written = descriptor_.Write({buffer_.get(), filled_});
  // Emptied before the result is checked, so no later flush sends the same bytes twice.
  filled_ = 0;
  if (!written.Ok()) EndForLostOutput(written.Error());
}

// Flushing must come first, while the descriptor is still open; the destructor's own flush then
// finds nothing left.
void StandardOutput::Close() {
  Flush();
  if (const HostResult<HostDone> closed = descriptor_.Close(); !closed.Ok()) {
    EndForLostOutput(closed.Error());
  }
}

void StandardOutput::EndForLostOutput(int error_number) const {
  EndProcessWithError("cannot write standard output", error_number, lost_output_status_);
}

}  // namespace kirvo
