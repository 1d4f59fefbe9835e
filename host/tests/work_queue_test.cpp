// The read-ahead engine: listing order, the caller doing what no worker has begun, the window
// in jobs and in bytes, tickets that free it, and stopping.
#include "host/work_queue.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/directory_stream.hpp"
#include "host/file_system.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using namespace std::chrono_literals;

// What the jobs of one test did, in the order they did it.
struct Record {
  std::mutex mutex;
  std::vector<WorkPlace> order;
  std::vector<std::thread::id> threads;
  std::atomic<std::size_t> runs{0};
};

class RecordingJob final : public WorkJob {
 public:
  RecordingJob(WorkPlace place, Record& record, std::size_t bytes = 0)
      : WorkJob(std::move(place)), record_(record), bytes_(bytes) {}

  void Run(WorkSeat&) noexcept override {
    {
      const std::lock_guard<std::mutex> lock(record_.mutex);
      record_.order.push_back(Place());
      record_.threads.push_back(std::this_thread::get_id());
    }
    ran_on_ = std::this_thread::get_id();
    ++times_;
    record_.runs.fetch_add(1);
  }
  std::size_t Bytes() const override { return bytes_; }

  bool HoldsItsPlace() const override { return holds_place; }

  std::thread::id RanOn() const { return ran_on_; }
  int Times() const { return times_; }
  bool holds_place = true;

 private:
  Record& record_;
  std::size_t bytes_;
  std::thread::id ran_on_;
  int times_ = 0;
};

std::vector<std::unique_ptr<RecordingJob>> Jobs(const std::vector<WorkPlace>& places,
                                                Record& record, std::size_t bytes = 0) {
  std::vector<std::unique_ptr<RecordingJob>> jobs;
  for (const WorkPlace& place : places) {
    jobs.push_back(std::make_unique<RecordingJob>(place, record, bytes));
  }
  return jobs;
}

// Waits (at most a few seconds) until `done` holds.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

WorkLimits OneWorker() {
  WorkLimits limits;
  limits.most_workers = 1;
  limits.start_at = 1;
  return limits;
}

TEST(WorkQueue, WorkersTakeJobsInListingOrderWhateverTheOrderTheyWereQueuedIn) {
  Record record;
  // A directory's subdirectory, found while its parent is read, comes before the parent's
  // next sibling, queued long before it.
  auto jobs = Jobs({{3}, {1}, {2, 0}, {2}, {2, 0, 7}, {1, 0}}, record);
  WorkLimits limits = OneWorker();
  limits.start_at = jobs.size();  // the worker starts with everything in line
  WorkQueue queue(limits);
  for (auto& job : jobs) queue.Queue(*job);
  queue.AwaitAll();
  const std::vector<WorkPlace> expected = {{1}, {1, 0}, {2}, {2, 0}, {2, 0, 7}, {3}};
  EXPECT_EQ(record.order, expected);
  for (auto& job : jobs) EXPECT_EQ(job->Times(), 1);
}

TEST(WorkQueue, TakeDoesOnTheCallerAJobNoWorkerHasBegun) {
  const std::thread::id caller = std::this_thread::get_id();
  Record record;
  auto jobs = Jobs({{0}, {1}}, record);
  WorkLimits limits = OneWorker();
  limits.start_at = 100;  // too little work for a worker
  WorkQueue queue(limits);
  queue.Queue(*jobs[0]);
  {
    const WorkTicket ticket = queue.Take(*jobs[0]);
    EXPECT_TRUE(ticket.Holds());
  }
  // Never queued at all: taken, it is done all the same.
  { const WorkTicket ticket = queue.Take(*jobs[1]); }
  for (auto& job : jobs) {
    EXPECT_EQ(job->Times(), 1);
    EXPECT_EQ(job->RanOn(), caller);
  }
  EXPECT_EQ(queue.AwaitAll(), 0u);
}

TEST(WorkQueue, TakeWaitsForAJobAWorkerHasBegunAndDoesItNoMore) {
  Record record;
  auto jobs = Jobs({{0}, {1}, {2}, {3}}, record);
  WorkQueue queue(OneWorker());
  if (!queue.Threaded()) GTEST_SKIP() << "no worker can run here";
  for (auto& job : jobs) queue.Queue(*job);
  ASSERT_TRUE(Eventually([&] { return record.runs.load() >= 1; }));
  {
    const WorkTicket ticket = queue.Take(*jobs[0]);
    EXPECT_NE(jobs[0]->RanOn(), std::this_thread::get_id());
  }
  for (auto& job : jobs) {
    if (job == jobs[0]) continue;
    const WorkTicket ticket = queue.Take(*job);
    EXPECT_EQ(job->Times(), 1);
  }
  EXPECT_EQ(jobs[0]->Times(), 1);
}

// A job that, once begun, holds its worker until it is let go.
class HeldJob final : public WorkJob {
 public:
  void Run(WorkSeat&) noexcept override {
    begun.store(true);
    while (!let_go.load()) std::this_thread::sleep_for(1ms);
    ++times;
  }
  std::atomic<bool> begun{false};
  std::atomic<bool> let_go{false};
  int times = 0;
};

TEST(WorkQueue, TakeIfDoneLeavesAJobAWorkerIsAtOrWillComeTo) {
  WorkQueue queue(OneWorker());
  if (!queue.Threaded()) GTEST_SKIP() << "no worker can run here";
  HeldJob held;
  Record record;
  auto jobs = Jobs({{1}}, record);
  queue.Queue(held);
  queue.Queue(*jobs[0]);
  ASSERT_TRUE(Eventually([&] { return held.begun.load(); }));
  EXPECT_FALSE(queue.TakeIfDone(held).Holds()) << "being done";
  EXPECT_FALSE(queue.TakeIfDone(*jobs[0]).Holds()) << "the worker comes to it next";
  held.let_go.store(true);
  queue.AwaitAll();
  EXPECT_TRUE(queue.TakeIfDone(held).Holds());
  EXPECT_EQ(held.times, 1);
  // With no worker left, it is done here.
  queue.Stop();
  auto late = Jobs({{2}}, record);
  queue.Queue(*late[0]);
  EXPECT_TRUE(queue.TakeIfDone(*late[0]).Holds());
  EXPECT_EQ(late[0]->RanOn(), std::this_thread::get_id());
}

TEST(WorkQueue, ACallerThatHelpsDoesTheJobsAfterTheOneItWaitsForWithinTheWindow) {
  const std::thread::id caller = std::this_thread::get_id();
  WorkLimits limits = OneWorker();
  limits.most_jobs = 3;  // the held job and two more
  limits.while_waiting = WorkLimits::WhileWaiting::Help;
  WorkQueue queue(limits);
  if (!queue.Threaded()) GTEST_SKIP() << "no worker can run here";
  HeldJob held;
  Record record;
  auto jobs = Jobs({{1}, {2}, {3}}, record);
  queue.Queue(held);
  ASSERT_TRUE(Eventually([&] { return held.begun.load(); }));
  for (auto& job : jobs) queue.Queue(*job);
  // Let go only once the caller has done what the window lets it do meanwhile.
  std::thread letting_go([&] {
    Eventually([&] { return record.runs.load() == 2; });
    std::this_thread::sleep_for(20ms);  // time for a caller that ignores the window to go on
    held.let_go.store(true);
  });
  WorkTicket taken = queue.Take(held);
  letting_go.join();
  EXPECT_EQ(held.times, 1);
  {
    // Checked while the held job keeps its place: the third one cannot begin.
    const std::lock_guard<std::mutex> lock(record.mutex);
    const std::vector<WorkPlace> expected = {{1}, {2}};
    EXPECT_EQ(record.order, expected);
  }
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(jobs[i]->RanOn(), caller) << i;
  taken.End();
  for (auto& job : jobs) {
    const WorkTicket ticket = queue.Take(*job);
    EXPECT_EQ(job->Times(), 1);
  }
}

TEST(WorkQueue, WorkersStayWithinTheWindowUntilATicketEnds) {
  struct Case {
    const char* what;
    std::size_t most_jobs;
    std::size_t most_bytes;
    std::size_t bytes_per_job;
  };
  const Case cases[] = {
      {"two jobs", 2, std::size_t{1} << 20, 0},
      {"bytes for two jobs", 100, 100, 60},
  };
  for (const Case& c : cases) {
    Record record;
    auto jobs = Jobs({{0}, {1}, {2}, {3}, {4}}, record, c.bytes_per_job);
    WorkLimits limits = OneWorker();
    limits.most_jobs = c.most_jobs;
    limits.most_bytes = c.most_bytes;
    WorkQueue queue(limits);
    if (!queue.Threaded()) GTEST_SKIP() << "no worker can run here";
    for (auto& job : jobs) queue.Queue(*job);
    ASSERT_TRUE(Eventually([&] { return record.runs.load() == 2; })) << c.what;
    // Time for a worker that ignores the window to go on.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(record.runs.load(), 2u) << c.what;
    { const WorkTicket first = queue.Take(*jobs[0]); }
    EXPECT_TRUE(Eventually([&] { return record.runs.load() == 3; })) << c.what;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(record.runs.load(), 3u) << c.what;
    // A job withdrawn frees its place as a ticket does.
    queue.Withdraw(*jobs[1]);
    EXPECT_TRUE(Eventually([&] { return record.runs.load() == 4; })) << c.what;
    // The caller is never held back by the window.
    for (auto& job : jobs) {
      if (job != jobs[0] && job != jobs[1]) {
        const WorkTicket ticket = queue.Take(*job);
        EXPECT_EQ(job->Times(), 1) << c.what;
      }
    }
  }
}

TEST(WorkQueue, LineGivesTheOrderAndReplacesTheLineBefore) {
  Record record;
  auto jobs = Jobs({{0}, {1}, {2}, {3}}, record);
  WorkQueue queue(OneWorker());
  // No worker started: what is in line is done on the caller, in the line's order.
  EXPECT_EQ(queue.Window(), 0u);
  queue.Line(std::vector<WorkJob*>{jobs[3].get(), jobs[1].get(), jobs[2].get()});
  queue.Line(std::vector<WorkJob*>{jobs[2].get(), jobs[0].get(), jobs[3].get()});
  EXPECT_EQ(queue.InLine(), 3u);
  EXPECT_TRUE(queue.TakeOffLine(*jobs[0]));
  queue.AwaitAll();
  const std::vector<WorkPlace> expected = {{2}, {3}};
  EXPECT_EQ(record.order, expected);
  EXPECT_EQ(jobs[1]->Times(), 0) << "left out of the second line";
  EXPECT_FALSE(queue.TakeOffLine(*jobs[2])) << "done already";
}

TEST(WorkQueue, AJobThatHoldsNoPlaceOnceDoneLeavesItToTheNext) {
  for (const bool holds : {true, false}) {
    Record record;
    auto jobs = Jobs({{0}, {1}}, record);
    jobs[0]->holds_place = holds;
    WorkLimits limits = OneWorker();
    limits.most_jobs = 1;
    WorkQueue queue(limits);
    queue.StartWorkers();
    if (queue.Window() == 0) GTEST_SKIP() << "no worker can run here";
    queue.Line(std::vector<WorkJob*>{jobs[0].get(), jobs[1].get()});
    ASSERT_TRUE(Eventually([&] { return record.runs.load() >= 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(record.runs.load(), holds ? 1u : 2u) << holds;
    EXPECT_EQ(queue.Withdraw(*jobs[0]), false) << "begun";
    EXPECT_TRUE(Eventually([&] { return record.runs.load() == 2; })) << holds;
    EXPECT_EQ(queue.Withdraw(*jobs[1]), false);
  }
}

TEST(WorkQueue, AJobDoneAndQueuedAgainIsDoneOnceMore) {
  Record record;
  auto jobs = Jobs({{0}}, record);
  WorkQueue queue(OneWorker());
  queue.Queue(*jobs[0]);
  queue.AwaitAll();
  queue.Queue(*jobs[0]);
  const WorkTicket ticket = queue.Take(*jobs[0]);
  EXPECT_EQ(jobs[0]->Times(), 2);
}

TEST(WorkQueue, AfterStopEveryJobLeftIsDoneOnTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  Record record;
  auto jobs = Jobs({{0}, {1}, {2}}, record);
  WorkLimits limits = OneWorker();
  limits.most_jobs = 1;
  WorkQueue queue(limits);
  queue.Queue(*jobs[0]);
  queue.Stop();
  queue.Queue(*jobs[1]);
  queue.Queue(*jobs[2]);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const WorkTicket ticket = queue.Take(*jobs[i]);
    EXPECT_EQ(jobs[i]->Times(), 1) << i;
    if (i > 0) {
      EXPECT_EQ(jobs[i]->RanOn(), caller) << i;
    }
  }
}

TEST(WorkQueue, ManyJobsOnEveryWorkerAreEachDoneOnce) {
  Record record;
  std::vector<WorkPlace> places;
  for (std::uint32_t i = 0; i < 2000; ++i) places.push_back({i / 40, i % 40});
  auto jobs = Jobs(places, record, 10);
  WorkLimits limits;
  limits.most_jobs = 64;
  WorkQueue queue(limits);
  // Taken in listing order as they are queued, as a walk takes them.
  std::vector<WorkTicket> held;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    queue.Queue(*jobs[i]);
    if (i >= 100) held.push_back(queue.Take(*jobs[i - 100]));
    if (held.size() > 8) held.erase(held.begin());
  }
  held.clear();
  for (std::size_t i = jobs.size() - 100; i < jobs.size(); ++i) {
    const WorkTicket ticket = queue.Take(*jobs[i]);
  }
  for (auto& job : jobs) EXPECT_EQ(job->Times(), 1);
}

// A thread's kept directories: found only under their key and for the directory they were kept
// for, the one used longest ago closed to make room, a key kept again in its own place.
TEST(KeptDirectories, KeepsAFewByKeyAndIdentityAndLetsTheLeastUsedGo) {
  test::ScratchDirectory dir;
  constexpr int kMany = 8;
  std::array<int, kMany> keys{};
  std::array<HostFileStatus, kMany> status{};
  KeptDirectories kept;
  const auto keep = [&](int i) {
    HostResult<FileDescriptor> opened = OpenHostDirectory(dir.Path() / std::to_string(i));
    EXPECT_TRUE(opened.Ok()) << i;
    status[i] = StatusOfOpenFile(opened.Value().Get()).Value();
    return kept.Keep(&keys[i], status[i].device, status[i].inode, std::move(opened).Value());
  };
  const auto find = [&](int i) { return kept.Find(&keys[i], status[i].device, status[i].inode); };
  for (int i = 0; i < kMany; ++i) std::filesystem::create_directory(dir.Path() / std::to_string(i));
  for (int i = 0; i < 6; ++i) {
    const int fd = keep(i);
    EXPECT_EQ(find(i), fd) << i;
  }
  // Another directory's identity under a key finds nothing.
  EXPECT_FALSE(kept.Find(&keys[0], status[1].device, status[1].inode));
  // 0 used last of all; 1 is then the one used longest ago, and goes first.
  EXPECT_TRUE(find(0));
  keep(6);
  EXPECT_FALSE(find(1));
  for (const int i : {0, 2, 3, 4, 5, 6}) EXPECT_TRUE(find(i)) << i;
  // Kept again, a key takes its own place: nothing else goes.
  keep(6);
  for (const int i : {0, 2, 3, 4, 5, 6}) EXPECT_TRUE(find(i)) << i;
  // What was kept is open, and is the directory it was kept for.
  const std::optional<int> fd = find(3);
  ASSERT_TRUE(fd);
  const HostResult<HostFileStatus> now = StatusOfOpenFile(*fd);
  ASSERT_TRUE(now.Ok());
  EXPECT_EQ(now.Value().inode, status[3].inode);
}

}  // namespace
}  // namespace kirvo
