/*
 * Holds what reading a directory has to say until it can be passed on in order, and rebuilds
 * directory paths from links to parents. Notes queues records and error lines or, after StreamTo,
 * writes them at once; PassOn replays the queue and ends the streaming. Subdirectory names are
 * added, sorted, and from then on addressed by index. A record keeps only such an index into its
 * parent's names, so those names must stay, in the same order, while records below still need
 * their paths.
 */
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
  // Successive records grow one entry; a failure or told line between them starts a new one, which
  // keeps the order.
  if (held.entries.empty() || held.entries.back().kind != Kind::Record) held.entries.push_back({});
  held.entries.back().text.append(bytes);
  held.bytes += bytes.size();
}

void Notes::Fail(std::string_view path, int error) {
  // strerror's buffer is not for threads; the category's message is the same text.
  std::string line = QuotedForDiagnostic(path) + ": " + std::generic_category().message(error);
  if (stream_ != nullptr) {
    // Nothing is queued here, so the failure is remembered for PassOn to return.
    streamed_failure_ = true;
    return Streamed(line);
  }
  Held& held = Holding();
  held.entries.push_back({Kind::Failure, std::move(line)});
  // The entry's own size counts too, so that many short lines still weigh against the read-ahead
  // bound.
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
  // Without the flush, records still buffered would show up after a line that followed them.
  stream_->Flush();
  WriteErrorLine(line);
}

bool Notes::PassOn(ByteSink& out) {
  // Thrown before anything is written, on the thread that passes the notes on.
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
  if (!filling_) filling_ = std::make_unique<Filling>();
  filling_->handles.push_back(filling_->names.Add(name));
}

void SubdirectoryNames::Sort() {
  if (!filling_) return;
  PackedNames& names = filling_->names;
  std::vector<PackedNames::Handle>& handles = filling_->handles;
  // Only the handles move; the packed bytes stay where Add put them.
  std::sort(handles.begin(), handles.end(), [&](PackedNames::Handle a, PackedNames::Handle b) {
    return names.View(a) < names.View(b);
  });
  std::size_t bytes = 0;
  for (const PackedNames::Handle handle : handles) bytes += names.View(handle).size() + 1;
  const std::size_t count = handles.size();
  // Too many bytes for a block: the names stay in `filling_`, whose handles are now sorted, and
  // View reads them there.
  if (bytes > kMostBlockBytes) return;
  // Rounded up to whole words: "a" and "bc" take 5 bytes with their zeros, so 2 + 2 + 2 = 6 words,
  // with offsets 0, 2 and the end 5.
  const std::size_t words = 2 + count + (bytes + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t);
  block_ = std::make_unique<std::uint32_t[]>(words);
  block_[0] = static_cast<std::uint32_t>(count);
  char* at = reinterpret_cast<char*>(block_.get() + 2 + count);
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = names.View(handles[i]);
    block_[1 + i] = offset;
    std::copy(name.begin(), name.end(), at + offset);
    at[offset + name.size()] = '\0';
    offset += static_cast<std::uint32_t>(name.size() + 1);
  }
  block_[1 + count] = offset;
  filling_.reset();
}

void SubdirectoryNames::Clear() {
  filling_.reset();
  block_.reset();
}

std::size_t SubdirectoryNames::Size() const {
  if (block_) return block_[0];
  return filling_ ? filling_->handles.size() : 0;
}

std::string_view SubdirectoryNames::View(std::size_t i) const {
  if (block_) {
    const char* names = reinterpret_cast<const char*>(block_.get() + 2 + block_[0]);
    // The next offset less the zero gives the length: for "bc" above, 5 - 2 - 1 = 2. The last name
    // uses the end offset as its next.
    return {names + block_[1 + i], block_[2 + i] - block_[1 + i] - 1};
  }
  // Needs `i` below Size(); with no names added there is no `filling_` to read.
  return filling_->names.View(filling_->handles[i]);
}

std::size_t SubdirectoryNames::Bytes() const {
  if (block_) return (2 + block_[0]) * sizeof(std::uint32_t) + block_[1 + block_[0]];
  if (!filling_) return 0;
  return sizeof(Filling) + filling_->names.Bytes() +
         filling_->handles.capacity() * sizeof(PackedNames::Handle);
}

void MadeAhead::Grow() {
  if (!slots_) slots_ = std::make_unique<std::vector<Slot>>();
  slots_->emplace_back();
}

void MadeAhead::ShedIfNoneMade() {
  if (slots_ &&
      std::all_of(slots_->begin(), slots_->end(), [](const Slot& slot) { return !slot; })) {
    slots_.reset();
  }
}

MadeAhead::Slot MadeAhead::TakeFront() {
  Slot front = std::move(slots_->front());
  // The later places move down by one, so that index 0 is again the walk's next subdirectory. Must
  // not be called when Empty().
  slots_->erase(slots_->begin());
  if (slots_->empty()) slots_.reset();
  return front;
}

std::string DirectoryRecord::PathFrom(const DirectoryRecord* above) const {
  // Filled from the end, so that a deep path is built in one piece.
  std::size_t size = 0;
  for (const DirectoryRecord* at = this; at != above && at->up != nullptr; at = at->up) {
    // Each name but the deepest brings a slash: "b" in "a" gives 1 + 2 = 3 for "a/b". The second
    // loop must count alike, or `end` misses 0.
    size += at->up->subdirectories.View(at->place).size() + (at == this ? 0 : 1);
  }
  std::string path(size, '\0');
  std::size_t end = size;
  for (const DirectoryRecord* at = this; at != above && at->up != nullptr; at = at->up) {
    if (at != this) path[--end] = '/';
    const std::string_view name = at->up->subdirectories.View(at->place);
    end -= name.size();
    std::copy(name.begin(), name.end(), path.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return path;
}

namespace {

// What the paths below a directory named on the command line start with.
std::string TopPrefix(const NamedTop& top) {
  if (top.named == NamedTop::Named::Implied) return {};
  std::string prefix = top.path;
  // A top of "/" gets no second slash, while "src" becomes "src/".
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  return prefix;
}

}  // namespace

std::string DirectoryRecord::Path(const NamedTop& top) const {
  if (up == nullptr) return top.path;
  return TopPrefix(top) + PathFromTop();
}

std::string DirectoryRecord::Prefix(const NamedTop& top) const {
  if (up == nullptr) return TopPrefix(top);
  return Path(top) + "/";
}

}  // namespace kirvo
