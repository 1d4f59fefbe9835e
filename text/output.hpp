// The one output writer: DOS bytes with CR LF line ends and a 1-based output column.
#pragma once

#include <string>
#include <string_view>

namespace kirvo {

// Whether written bytes are shown on a terminal, or go to a file, a pipe or a device.
enum class ConsoleKind { Terminal, Redirected };

// Where written bytes end up: standard output (console or redirected), or a test capture.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual ConsoleKind Kind() const = 0;
  // Takes the memory that output needs, before the first byte; false when there is none (the
  // bytes then still go, unbuffered).
  virtual bool Prepare() { return true; }
  virtual void PutBytes(std::string_view bytes) = 0;
  // Console effects; a sink that is not a console ignores them.
  virtual void ClearScreen() = 0;
  virtual void SetColours(int foreground, int background) = 0;
  virtual void Flush() = 0;
};

class OutputWriter {
 public:
  explicit OutputWriter(ByteSink& sink) : sink_(sink) {}
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  void Write(std::string_view text);
  void WriteLine(std::string_view text = {});
  // Printer control bytes print nothing on paper, so they leave the column alone.
  void WritePrinterControl(std::string_view bytes);
  // Blanks up to `column`; past it already, a line end and column - 1 blanks.
  void PadToColumn(int column);
  int Column() const { return column_; }

  // True when the bytes are shown on a terminal.
  bool OnTerminal() const { return sink_.Kind() == ConsoleKind::Terminal; }
  bool Prepare() { return sink_.Prepare(); }
  void ClearScreen() { sink_.ClearScreen(); }
  void SetColours(int foreground, int background) { sink_.SetColours(foreground, background); }
  void Flush() { sink_.Flush(); }

 private:
  ByteSink& sink_;
  int column_ = 1;
};

// Keeps every byte, and the console effects as readable markers, for tests.
class CapturedOutput final : public ByteSink {
 public:
  explicit CapturedOutput(ConsoleKind kind = ConsoleKind::Redirected) : kind_(kind) {}

  ConsoleKind Kind() const override { return kind_; }
  void PutBytes(std::string_view bytes) override { bytes_.append(bytes); }
  void ClearScreen() override { effects_ += "[clear]"; }
  void SetColours(int foreground, int background) override;
  void Flush() override {}

  const std::string& Bytes() const { return bytes_; }
  const std::string& Effects() const { return effects_; }

 private:
  ConsoleKind kind_;
  std::string bytes_;
  std::string effects_;
};

}  // namespace kirvo
