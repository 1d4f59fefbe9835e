// The kernel's share of `kirvo -r`, and nothing else: getdents64 on every directory of a tree,
// and each *.wpm / *.edm file's head (128 bytes) read by the route kirvo takes, on as many
// threads as kirvo runs. No names kept, no order, no output but a count: what is left of a
// listing when everything the listing itself adds is taken away, as a yardstick for it.
//
//   walk_floor [--threads N] [--route proc-self|thread-self] TREE
//
// --threads  threads reading, the calling one among them (default 1)
// --route    how a head is opened:
//            proc-self    openat(O_PATH | O_NOFOLLOW), fstat, openat of /proc/self/fd/N for
//                         reading, fstat, read, close, close (the default);
//            thread-self  each thread with a descriptor table of its own (unshare
//                         CLONE_FILES), openat(O_PATH | O_NOFOLLOW), fstat, openat of N in
//                         /proc/thread-self/fd opened once per thread, read, close, close.
// Prints the number of macro heads read (signature and file type 1), as `kirvo -r` lists them.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

enum class Route { ProcSelf, ThreadSelf };

constexpr std::size_t kHeadSize = 128;
constexpr std::size_t kDirectoryBuffer = 32 * 1024;

bool IsMacroName(std::string_view name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  char tail[3];
  for (int i = 0; i < 3; ++i) {
    const char c = name[name.size() - 3 + i];
    tail[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view extension(tail, 3);
  return extension == "wpm" || extension == "edm";
}

// Directories waiting for any thread, by path, and how many threads are reading: the walk
// ends when both are none.
class Queue {
 public:
  void Push(std::string path) {
    {
      const std::lock_guard lock(mutex_);
      pending_.push_back(std::move(path));
      waiting_.store(pending_.size(), std::memory_order_relaxed);
    }
    ready_.notify_one();
  }
  bool Take(std::string& path) {
    std::unique_lock lock(mutex_);
    --busy_;
    if (busy_ == 0 && pending_.empty()) ready_.notify_all();
    ready_.wait(lock, [this] { return !pending_.empty() || busy_ == 0; });
    if (pending_.empty()) return false;
    path = std::move(pending_.back());
    pending_.pop_back();
    waiting_.store(pending_.size(), std::memory_order_relaxed);
    ++busy_;
    return true;
  }
  // Whether the other threads have too little to do: then a thread hands work out.
  bool Hungry(std::size_t threads) const {
    return waiting_.load(std::memory_order_relaxed) < threads;
  }
  void Start(int threads) { busy_ = threads; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> pending_;
  std::atomic<std::size_t> waiting_{0};
  int busy_ = 0;
};

// A directory a thread keeps for itself: opened from its parent while the parent was open.
struct Opened {
  int fd;
  std::string path;
  std::size_t depth;
};

std::size_t Depth(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

class Reader {
 public:
  Reader(Route route, Queue& queue, std::size_t threads)
      : route_(route), queue_(queue), threads_(threads) {}
  ~Reader() {
    if (proc_fd_ >= 0) ::close(proc_fd_);
  }

  long Run() {
    if (route_ == Route::ThreadSelf) {
      ::unshare(CLONE_FILES);
      proc_fd_ = ::open("/proc/thread-self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    std::string path;
    while (queue_.Take(path)) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const std::size_t depth = Depth(path);
      if (fd >= 0) own_.push_back({fd, std::move(path), depth});
      while (!own_.empty()) {
        // The oldest of this thread's own directories go to threads that have nothing to do.
        while (own_.size() > 1 && own_.front().depth < kHandedOutDepth && queue_.Hungry(threads_)) {
          ::close(own_.front().fd);
          queue_.Push(std::move(own_.front().path));
          own_.pop_front();
        }
        Opened next = std::move(own_.back());
        own_.pop_back();
        ReadDirectory(next);
      }
    }
    return macros_;
  }

 private:
  // Reads the directory and the heads in it, then opens its subdirectories from it: the first
  // for this thread, the others handed out while the other threads want work (by path, which
  // the taker opens: not below kHandedOutDepth levels, where the path's lookup costs more than
  // another thread gains), kept up to a few dozen descriptors, handed out beyond that.
  void ReadDirectory(const Opened& directory) {
    children_.clear();
    for (;;) {
      const long got = ::getdents64(directory.fd, buffer_.data(), buffer_.size());
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
        at += entry->d_reclen;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (entry->d_type == DT_DIR) {
          children_.emplace_back(name);
        } else if (IsMacroName(name)) {
          ReadHead(directory.fd, entry->d_name);
        }
      }
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
      std::string path = directory.path + '/' + children_[i];
      if (i > 0 && (own_.size() >= kOwnDescriptors ||
                    (directory.depth < kHandedOutDepth && queue_.Hungry(threads_)))) {
        queue_.Push(std::move(path));
        continue;
      }
      const int fd = ::openat(directory.fd, children_[i].c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) own_.push_back({fd, std::move(path), directory.depth + 1});
    }
    ::close(directory.fd);
  }

  void ReadHead(int directory, const char* name) {
    const int inode = ::openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (inode < 0) return;
    struct stat status;
    if (::fstat(inode, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
      ::close(inode);
      return;
    }
    char number[24];
    std::snprintf(number, sizeof number, "%d", inode);
    int file = -1;
    if (route_ == Route::ThreadSelf && proc_fd_ >= 0) {
      file = ::openat(proc_fd_, number, O_RDONLY | O_CLOEXEC);
    } else {
      const std::string link = std::string("/proc/self/fd/") + number;
      file = ::open(link.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat again;
      if (file >= 0 && ::fstat(file, &again) != 0) again.st_ino = 0;
    }
    if (file >= 0) {
      std::array<unsigned char, kHeadSize> head{};
      const ssize_t n = ::read(file, head.data(), head.size());
      if (n >= 10 && head[0] == 255 && head[1] == 'W' && head[2] == 'P' && head[3] == 'C' &&
          head[9] == 1) {
        ++macros_;
      }
      ::close(file);
    }
    ::close(inode);
  }

  static constexpr std::size_t kOwnDescriptors = 64;
  static constexpr std::size_t kHandedOutDepth = 64;

  Route route_;
  Queue& queue_;
  std::size_t threads_;
  std::deque<Opened> own_;
  std::vector<std::string> children_;
  int proc_fd_ = -1;
  long macros_ = 0;
  std::array<char, kDirectoryBuffer> buffer_{};
};

}  // namespace

int main(int argc, char* argv[]) {
  int threads = 1;
  Route route = Route::ProcSelf;
  const char* tree = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (arg == "--route" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (value == "proc-self") {
        route = Route::ProcSelf;
      } else if (value == "thread-self") {
        route = Route::ThreadSelf;
      } else {
        tree = nullptr;
        break;
      }
    } else if (tree == nullptr && !arg.empty() && arg[0] != '-') {
      tree = argv[i];
    } else {
      tree = nullptr;
      break;
    }
  }
  if (tree == nullptr || threads < 1) {
    std::fputs("usage: walk_floor [--threads N] [--route proc-self|thread-self] TREE\n", stderr);
    return 2;
  }
  Queue queue;
  queue.Start(threads);
  queue.Push(tree);
  const auto count = static_cast<std::size_t>(threads);
  std::vector<std::thread> others;
  std::atomic<long> macros{0};
  for (int i = 1; i < threads; ++i) {
    others.emplace_back([&] { macros += Reader(route, queue, count).Run(); });
  }
  macros += Reader(route, queue, count).Run();
  for (std::thread& thread : others) thread.join();
  std::printf("%ld\n", macros.load());
  return 0;
}
