#include "archive/directory_job.hpp"

#include <new>
#include <system_error>

#include "host/process.hpp"
#include "text/quote.hpp"

namespace kirvo {

void Notes::Put(std::string_view bytes) {
  if (entries_.empty() || entries_.back().failure) entries_.push_back({false, {}});
  entries_.back().text.append(bytes);
}

void Notes::Fail(std::string_view path, int error) {
  // strerror's buffer is not for threads; the category's message is the same text.
  entries_.push_back(
      {true, QuotedForDiagnostic(path) + ": " + std::generic_category().message(error)});
}

bool Notes::PassOn(ByteSink& out) {
  if (out_of_memory_) throw std::bad_alloc();
  bool failed = false;
  for (const Entry& entry : entries_) {
    if (!entry.failure) {
      out.PutBytes(entry.text);
      continue;
    }
    // Standard output first, so that on a shared terminal the line stands where it happened.
    out.Flush();
    WriteErrorLine(entry.text);
    failed = true;
  }
  entries_.clear();
  entries_.shrink_to_fit();
  return failed;
}

}  // namespace kirvo
