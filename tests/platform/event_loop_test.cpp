/*
 * Tests EventLoop. `run` calls its ready callback first, then runs posted tasks in the order they
 * were posted, even when another thread posts them. It stops as soon as a task calls `exit` and
 * returns that task's code. Watched descriptors get their callback when they become readable, and
 * `onLoopThread` tells the loop's own thread apart from the others.
 */
#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace palmora {
namespace {

TEST(EventLoop, ReadyComesFirstThenTasksFromOtherThreadsInOrder) {
  EventLoop loop;
  std::vector<int> seen;
  // The exit task is posted last from this thread, so all hundred numbered tasks must run before
  // the loop stops.
  std::thread poster([&] {
    for (int i = 1; i <= 100; ++i)
      loop.post([&seen, i] { seen.push_back(i); });
    loop.post([&] { loop.exit(6); });
  });
  // The ready callback records 0. It must land at index 0 even though the poster thread may
  // already have queued tasks by then.
  int code = loop.run([&] { seen.push_back(0); });
  poster.join();
  EXPECT_EQ(code, 6);
  ASSERT_EQ(seen.size(), 101u);
  for (int i = 0; i <= 100; ++i)
    EXPECT_EQ(seen[i], i);
}

TEST(EventLoop, StopsRightAfterTheEventThatDecidesTheExit) {
  EventLoop loop;
  bool laterTaskRan = false;
  int code = loop.run([&] {
    // Both tasks are queued from inside the ready callback. The exit in the first one must stop
    // the loop before the second is taken.
    loop.post([&] { loop.exit(0); });
    loop.post([&] { laterTaskRan = true; });
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(laterTaskRan);
  // The exit code is still readable after `run` has returned.
  EXPECT_EQ(loop.exitCode(), 0);
}

TEST(EventLoop, CallsWatchedDescriptorsWhenReadable) {
  EventLoop loop;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string received;
  // A pipe can split "ping" across several reads, so the callback keeps appending until the whole
  // word has arrived.
  loop.watch(ends[0], [&] {
    char buffer[16];
    ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    // A failed read or a read at end of file appends nothing, rather than using a negative length.
    received.append(buffer, got > 0 ? got : 0);
    if (received == "ping") {
      // Stops watching the read end before both ends are closed at the end of the test.
      loop.unwatch(ends[0]);
      loop.exit(2);
    }
  });
  std::thread writer([&] { ASSERT_EQ(::write(ends[1], "ping", 4), 4); });
  EXPECT_EQ(loop.run([] {}), 2);
  writer.join();
  EXPECT_EQ(received, "ping");
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(EventLoop, KnowsItsThread) {
  EventLoop loop;
  // The loop was built on this thread and `run` has not started, so the loop's thread is already
  // fixed at construction.
  EXPECT_TRUE(loop.onLoopThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = loop.onLoopThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

} // namespace
} // namespace palmora
