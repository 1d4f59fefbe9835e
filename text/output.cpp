/*
 * Passes text to the sink and counts its bytes, not its glyphs, into the 1-based column that
 * padding measures from.
 */
#include "text/output.hpp"

namespace kirvo {

void OutputWriter::Write(std::string_view text) {
  sink_.PutBytes(text);
  column_ += static_cast<int>(text.size());
}

void OutputWriter::WriteLine(std::string_view text) {
  Write(text);
  sink_.PutBytes("\r\n");
  column_ = 1;
}

void OutputWriter::WritePrinterControl(std::string_view bytes) {
  sink_.PutBytes(bytes);
}

void OutputWriter::PadToColumn(int column) {
  // From column 20, padding to 17 ends the line, then writes 16 blanks.
  if (column_ > column) WriteLine();
  if (column_ < column) Write(std::string(static_cast<std::size_t>(column - column_), ' '));
}

void CapturedOutput::SetColours(int foreground, int background) {
  effects_ += "[colours " + std::to_string(foreground) + " on " + std::to_string(background) + "]";
}

}  // namespace kirvo
