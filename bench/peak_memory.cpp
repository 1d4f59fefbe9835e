// Runs a command and reports the exact peak resident set of each of its processes: VmHWM from
// /proc/TID/status, read while the kernel holds each exiting thread at its exit stop under
// ptrace (PTRACE_O_TRACEEXIT), before its memory is let go. Every process the command starts
// is followed (fork, vfork, clone), so a pipeline under a shell reports each of its programs.
// getrusage's ru_maxrss and GNU time's %M come from counters that the kernel does not sum up
// exactly for a threaded process; VmHWM at the exit stop does.
//
//   peak_memory [-o FILE] [-m FILE] COMMAND [ARGUMENT...]
//
// Writes to FILE (default: standard error) one line per process image that ended:
//   PID VMHWM_KIB THREADS NAME
// then a last line "peak VMHWM_KIB THREADS NAME" for the process with the largest VmHWM
// (THREADS: the most threads it had at once). The exit status is the command's (128 + the
// signal where a signal ended it).
//
// -m FILE: where the command's pages are, from /proc/PID/smaps at the first exit stop of one of
// its threads (nothing is let go yet): one line per kind of mapping, "RSS_KIB MAPPINGS NAME",
// NAME a file's path, [heap], [stack], or for anonymous memory "anonymous, N KiB each" (a
// worker thread's stack, or the first heap of a malloc arena, has a size of its own).
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

struct Process {
  long peak_kib = 0;
  int threads = 0;       // alive now
  int most_threads = 0;  // alive at once, at most
  std::string name;
};

struct Status {
  pid_t group = 0;
  long peak_kib = -1;
  std::string name;
};

Status ReadStatus(pid_t tid) {
  Status status;
  std::ifstream in("/proc/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Name:", 0) == 0) {
      status.name = line.substr(line.find_first_not_of(" \t", 5));
    } else if (line.rfind("Tgid:", 0) == 0) {
      status.group = static_cast<pid_t>(std::atol(line.c_str() + 5));
    } else if (line.rfind("VmHWM:", 0) == 0) {
      status.peak_kib = std::atol(line.c_str() + 6);
    }
  }
  return status;
}

// Rss by mapping, summed over the mappings of one name (see -m above).
void WriteMappings(pid_t tid, FILE* out) {
  std::ifstream in("/proc/" + std::to_string(tid) + "/smaps");
  std::map<std::string, std::pair<long, int>> by_name;  // KiB, mappings
  std::string line;
  std::string name;
  while (std::getline(in, line)) {
    const std::size_t first_end = line.find(' ');
    if (first_end == std::string::npos) continue;
    if (line[first_end - 1] == ':') {
      if (line.rfind("Rss:", 0) == 0) by_name[name].first += std::atol(line.c_str() + 4);
      continue;
    }
    // ADDRESS PERMISSIONS OFFSET DEVICE INODE [PATH]
    unsigned long start = 0;
    unsigned long end = 0;
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &path_at) < 2) {
      continue;
    }
    name = path_at > 0 ? line.substr(static_cast<std::size_t>(path_at)) : std::string();
    if (name.empty()) name = "anonymous, " + std::to_string((end - start) / 1024) + " KiB each";
    ++by_name[name].second;
  }
  for (const auto& [mapped, rss] : by_name) {
    std::fprintf(out, "%ld %d %s\n", rss.first, rss.second, mapped.c_str());
  }
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "peak_memory: %s: %s\n", what, std::strerror(errno));
  std::exit(125);
}

}  // namespace

int main(int argc, char* argv[]) {
  int first = 1;
  const char* output = nullptr;
  const char* mappings = nullptr;
  while (first + 1 < argc &&
         (std::strcmp(argv[first], "-o") == 0 || std::strcmp(argv[first], "-m") == 0)) {
    (argv[first][1] == 'o' ? output : mappings) = argv[first + 1];
    first += 2;
  }
  if (first >= argc) {
    std::fputs("usage: peak_memory [-o FILE] [-m FILE] COMMAND [ARGUMENT...]\n", stderr);
    return 125;
  }
  FILE* report = stderr;
  if (output != nullptr && (report = std::fopen(output, "w")) == nullptr) Fail(output);
  FILE* mapping_report = nullptr;
  if (mappings != nullptr && (mapping_report = std::fopen(mappings, "w")) == nullptr) {
    Fail(mappings);
  }

  const pid_t child = ::fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) Fail("PTRACE_TRACEME");
    ::raise(SIGSTOP);
    ::execvp(argv[first], argv + first);
    std::fprintf(stderr, "peak_memory: %s: %s\n", argv[first], std::strerror(errno));
    std::_Exit(127);
  }
  int wait_status = 0;
  if (::waitpid(child, &wait_status, 0) != child || !WIFSTOPPED(wait_status)) Fail("waitpid");
  const long options = PTRACE_O_TRACEEXIT | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
                       PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, options) != 0) Fail("PTRACE_SETOPTIONS");
  if (::ptrace(PTRACE_CONT, child, nullptr, nullptr) != 0) Fail("PTRACE_CONT");

  std::map<pid_t, Process> processes;  // by thread group, while it runs
  std::map<pid_t, pid_t> group_of;     // every traced thread
  std::set<pid_t> started;             // threads whose first stop was seen
  group_of[child] = child;
  processes[child].threads = processes[child].most_threads = 1;
  started.insert(child);
  long best_kib = -1;
  int best_threads = 0;
  std::string best_name;
  int exit_code = 125;

  // One image of a process has ended (exit or exec): its line, and the largest so far.
  // An image replaced by an exec before any of its threads exited left no reading: no line.
  auto finish = [&](pid_t group, Process& process) {
    if (process.peak_kib <= 0) return;
    std::fprintf(report, "%d %ld %d %s\n", static_cast<int>(group), process.peak_kib,
                 process.most_threads, process.name.c_str());
    if (process.peak_kib > best_kib) {
      best_kib = process.peak_kib;
      best_threads = process.most_threads;
      best_name = process.name;
    }
  };

  while (!group_of.empty()) {
    const pid_t tid = ::waitpid(-1, &wait_status, __WALL);
    if (tid < 0) {
      if (errno == EINTR) continue;
      if (errno == ECHILD) break;
      Fail("waitpid");
    }
    if (WIFEXITED(wait_status) || WIFSIGNALED(wait_status)) {
      if (tid == child) {
        exit_code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
      }
      const auto known = group_of.find(tid);
      if (known != group_of.end()) {
        const auto process = processes.find(known->second);
        if (process != processes.end() && --process->second.threads <= 0) {
          finish(process->first, process->second);
          processes.erase(process);
        }
        group_of.erase(known);
      }
      continue;
    }
    if (!WIFSTOPPED(wait_status)) continue;
    const int signal = WSTOPSIG(wait_status);
    const int event = wait_status >> 16;
    int deliver = 0;
    if (!started.count(tid)) {
      // A thread or process new to the trace: its first stop is the SIGSTOP of the attach.
      started.insert(tid);
      const Status status = ReadStatus(tid);
      const pid_t group = status.group != 0 ? status.group : tid;
      group_of[tid] = group;
      Process& process = processes[group];
      if (process.name.empty()) process.name = status.name;
      process.most_threads = std::max(process.most_threads, ++process.threads);
      if (signal != SIGSTOP) deliver = signal;
    } else if (signal == SIGTRAP && event == PTRACE_EVENT_EXIT) {
      // The thread's memory is still its process's here: the last word on its peak.
      const Status status = ReadStatus(tid);
      const auto known = group_of.find(tid);
      if (mapping_report != nullptr && known != group_of.end() && known->second == child) {
        WriteMappings(tid, mapping_report);
        std::fclose(mapping_report);
        mapping_report = nullptr;
      }
      if (known != group_of.end() && status.peak_kib >= 0) {
        Process& process = processes[known->second];
        process.peak_kib = std::max(process.peak_kib, status.peak_kib);
        if (!status.name.empty()) process.name = status.name;
      }
    } else if (signal == SIGTRAP && event == PTRACE_EVENT_EXEC) {
      // The image before the exec is gone (and, for a thread that was not the leader, the
      // leader's identity is taken over): the old image's peak was read at its threads' exit
      // stops, the new one starts afresh with one thread.
      unsigned long former = 0;
      ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &former);
      const auto known = group_of.find(tid);
      const pid_t group = known != group_of.end() ? known->second : tid;
      auto process = processes.find(group);
      if (process != processes.end()) {
        finish(group, process->second);
        processes.erase(process);
      }
      if (static_cast<pid_t>(former) != tid) group_of.erase(static_cast<pid_t>(former));
      for (auto it = group_of.begin(); it != group_of.end();) {
        it = it->second == group && it->first != tid ? group_of.erase(it) : std::next(it);
      }
      group_of[tid] = tid;
      Process& fresh = processes[tid];
      fresh.threads = fresh.most_threads = 1;
      fresh.name = ReadStatus(tid).name;
    } else if (signal == SIGTRAP && event != 0) {
      // fork, vfork, clone: the new one is met at its own first stop.
    } else if (event == PTRACE_EVENT_STOP) {
      // A group stop (not asked for by PTRACE_SEIZE here, so not expected).
    } else {
      deliver = signal;
    }
    ::ptrace(PTRACE_CONT, tid, nullptr, deliver);
  }
  for (auto& [group, process] : processes) finish(group, process);
  std::fprintf(report, "peak %ld %d %s\n", best_kib, best_threads, best_name.c_str());
  if (report != stderr) std::fclose(report);
  return exit_code;
}
