#include "archive/directory_job.hpp"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "host/process.hpp"
#include "text/quote.hpp"

namespace kirvo {

Notes::Held& Notes::Holding() {
  if (!held_) held_ = std::make_unique<Held>();
  return *held_;
}

void Notes::Put(std::string_view bytes) {
  if (stream_ != nullptr) return stream_->PutBytes(bytes);
  Held& held = Holding();
  if (held.entries.empty() || held.entries.back().kind != Kind::Record) held.entries.push_back({});
  held.entries.back().text.append(bytes);
  held.bytes += bytes.size();
}

void Notes::Fail(std::string_view path, int error) {
  // strerror's buffer is not for threads; the category's message is the same text.
  std::string line = QuotedForDiagnostic(path) + ": " + std::generic_category().message(error);
  if (stream_ != nullptr) {
    streamed_failure_ = true;
    return Streamed(line);
  }
  Held& held = Holding();
  held.entries.push_back({Kind::Failure, std::move(line)});
  held.bytes += held.entries.back().text.size() + sizeof(Entry);
}

void Notes::Tell(std::string line) {
  if (stream_ != nullptr) return Streamed(line);
  Held& held = Holding();
  held.entries.push_back({Kind::Told, std::move(line)});
  held.bytes += held.entries.back().text.size() + sizeof(Entry);
}

void Notes::Clear() {
  held_.reset();
}

// A line for standard error, at once: standard output first, as PassOn has it.
void Notes::Streamed(const std::string& line) {
  stream_->Flush();
  WriteErrorLine(line);
}

bool Notes::PassOn(ByteSink& out) {
  if (out_of_memory_) throw std::bad_alloc();
  bool failed = streamed_failure_;
  streamed_failure_ = false;
  stream_ = nullptr;
  if (!held_) return failed;
  for (const Entry& entry : held_->entries) {
    if (entry.kind == Kind::Record) {
      out.PutBytes(entry.text);
      continue;
    }
    // Standard output first, so that on a shared terminal the line stands where it happened.
    out.Flush();
    WriteErrorLine(entry.text);
    if (entry.kind == Kind::Failure) failed = true;
  }
  Clear();
  return failed;
}

void SubdirectoryNames::Add(std::string_view name) {
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  bytes_.append(name);
  bytes_.push_back('\0');
}

void SubdirectoryNames::Sort() {
  std::sort(starts_.begin(), starts_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return std::string_view(bytes_.data() + a) < std::string_view(bytes_.data() + b);
  });
}

void SubdirectoryNames::Clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  starts_.clear();
  starts_.shrink_to_fit();
}

std::string DirectoryJob::PathFromTop() const {
  // Filled from the end, so that a deep path is built in one piece.
  std::size_t size = 0;
  for (const DirectoryJob* at = this; at->up != nullptr; at = at->up) {
    size += at->name.size() + (at == this ? 0 : 1);
  }
  std::string path(size, '\0');
  std::size_t end = size;
  for (const DirectoryJob* at = this; at->up != nullptr; at = at->up) {
    if (at != this) path[--end] = '/';
    end -= at->name.size();
    std::copy(at->name.begin(), at->name.end(), path.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return path;
}

// What the paths below a directory named on the command line start with.
std::string DirectoryJob::TopPrefix() const {
  if (named == Named::Implied) return {};
  std::string prefix = name;
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  return prefix;
}

std::string DirectoryJob::Path() const {
  if (up == nullptr) return name;
  const DirectoryJob* top = this;
  while (top->up != nullptr) top = top->up;
  return top->TopPrefix() + PathFromTop();
}

std::string DirectoryJob::Prefix() const {
  if (up == nullptr) return TopPrefix();
  return Path() + "/";
}

}  // namespace kirvo
