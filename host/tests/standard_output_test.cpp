/*
 * Checks that an output descriptor delivers all its bytes, reports why it could not, and leaves
 * alone a number it never owned. Each test but the `/dev/full` check puts the write end of a fresh
 * pipe under test and looks at the other end or at the returned errno value. The large write needs
 * a second thread, since a pipe holds only part of the data until someone reads.
 */
#include "host/standard_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "host/file_descriptor.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

// The read end closes itself; the write end is a bare number because the object under test takes
// it over and a second owner would close it twice.
struct Pipe {
  Pipe() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = FileDescriptor(fds[0]);
    write_end = fds[1];
  }
  FileDescriptor read_end;
  int write_end = -1;  // handed to the OutputDescriptor under test
};

// A listing's worth of bytes, several times what a pipe holds, so writes come back partial.
std::string ManyBytes() {
  std::string bytes;
  for (int i = 0; bytes.size() < (1u << 20); ++i) bytes += "line " + std::to_string(i) + "\r\n";
  return bytes;
}

TEST(OutputDescriptor, WritesEveryByteThroughABlockingOrNonBlockingPipe) {
  const std::string bytes = ManyBytes();
  for (bool non_blocking : {false, true}) {
    Pipe pipe;
    if (non_blocking) {
      ASSERT_EQ(::fcntl(pipe.write_end, F_SETFL, O_NONBLOCK), 0);
    }
    const int capacity = ::fcntl(pipe.write_end, F_GETPIPE_SZ);
    std::string received;
    // Starts once the pipe is full, so that a non-blocking write finds it so.
    std::thread reader([&] {
      // Looks once a millisecond until the queued bytes reach the capacity. This ends only because
      // the data is larger than the pipe.
      for (int queued = 0; queued < capacity;) {
        ::poll(nullptr, 0, 1);
        if (::ioctl(pipe.read_end.Get(), FIONREAD, &queued) != 0) break;
      }
      received = test::ReadToEnd(pipe.read_end.Get());
    });
    {
      // The block ends before the join: the reader waits for end of file, which comes only when
      // the write end is closed.
      OutputDescriptor out(pipe.write_end);
      EXPECT_TRUE(out.Write(bytes).Ok()) << "non-blocking " << non_blocking;
      EXPECT_TRUE(out.Write("").Ok()) << "non-blocking " << non_blocking;
      EXPECT_TRUE(out.Close().Ok()) << "non-blocking " << non_blocking;
    }
    reader.join();
    EXPECT_EQ(received.size(), bytes.size()) << "non-blocking " << non_blocking;
    EXPECT_TRUE(received == bytes) << "non-blocking " << non_blocking;
  }
}

TEST(OutputDescriptor, SaysWhyBytesCouldNotGo) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  // By default SIGPIPE would end the test process; ignored, it lets the write fail with EPIPE.
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  {
    Pipe pipe;
    pipe.read_end = FileDescriptor();
    OutputDescriptor out(pipe.write_end);
    EXPECT_EQ(out.Write("x").Error(), EPIPE);
  }
  ::sigaction(SIGPIPE, &previous, nullptr);

  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(OutputDescriptor(::open("/dev/full", O_WRONLY | O_CLOEXEC)).Write("x").Error(),
              ENOSPC);
  }
}

TEST(OutputDescriptor, OneTheParentClosedIsNeverUsed) {
  Pipe pipe;
  const int number = pipe.write_end;
  ::close(number);
  OutputDescriptor out(number);
  // A file opened now takes the number; the output must not go into it, nor close it.
  FileDescriptor later(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // `open` gives the lowest free number, here the one just closed. The number is valid again by
  // now, so a check made only at the write would not notice.
  ASSERT_EQ(later.Get(), number);
  EXPECT_EQ(out.Write("x").Error(), EBADF);
  EXPECT_TRUE(out.Close().Ok()) << "a descriptor never had is no lost output";
  EXPECT_NE(::fcntl(later.Get(), F_GETFD), -1);
}

TEST(OutputDescriptor, AfterTheCloseWritesFail) {
  Pipe pipe;
  OutputDescriptor out(pipe.write_end);
  EXPECT_TRUE(out.Write("x").Ok());
  EXPECT_TRUE(out.Close().Ok());
  EXPECT_EQ(out.Write("y").Error(), EBADF);
  EXPECT_TRUE(out.Close().Ok());
  // Reaching end of file with just "x" shows that the pipe was really closed and that "y" never
  // went in.
  EXPECT_EQ(test::ReadToEnd(pipe.read_end.Get()), "x");
}

}  // namespace
}  // namespace kirvo
