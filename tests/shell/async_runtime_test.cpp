/*
 * Exercises the shared async runtime: it is one instance with at least two workers, each spawned
 * task runs once on a worker thread, tasks can run at the same time and can spawn more tasks, and
 * workers carry the name "async worker", which also appears in the stack-overflow report. Each
 * test blocks on a latch or a future until its tasks have signalled, so the test cannot end before
 * they have run.
 */
#include "shell/async_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "support/panic.h"

namespace palmora {
namespace {

TEST(AsyncRuntime, IsOneRuntimeWithSeveralWorkers) {
  EXPECT_EQ(&AsyncRuntime::shared(), &AsyncRuntime::shared());
  EXPECT_GE(AsyncRuntime::shared().workerCount(), 2u);
}

TEST(AsyncRuntime, RunsEverySpawnedTaskOnceOffTheCallingThread) {
  // 200 tasks each count down one latch; the test waits on it before reading the counter and the
  // thread set, which the mutex guards.
  constexpr int kTasks = 200;
  std::atomic<int> runs{0};
  std::latch done(kTasks);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for (int i = 0; i < kTasks; ++i) {
    AsyncRuntime::shared().spawn([&] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      runs.fetch_add(1);
      done.count_down();
    });
  }
  done.wait();
  EXPECT_EQ(runs.load(), kTasks);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(AsyncRuntime, TasksRunAtTheSameTime) {
  // Two tasks that each wait for the other can only finish on two workers at once.
  std::latch both(2);
  std::latch done(2);
  for (int i = 0; i < 2; ++i) {
    AsyncRuntime::shared().spawn([&] {
      both.arrive_and_wait();
      done.count_down();
    });
  }
  done.wait();
}

TEST(AsyncRuntime, TasksMaySpawnTasks) {
  std::latch done(1);
  // The inner spawn is made from a worker thread; the latch opens only if that nested task also
  // runs.
  AsyncRuntime::shared().spawn([&] { AsyncRuntime::shared().spawn([&] { done.count_down(); }); });
  done.wait();
}

// Deep enough to pass any stack; the check keeps the compiler from making it a loop.
volatile std::size_t floorDepth = SIZE_MAX;

// Each frame holds a 1 KiB volatile array, and the byte added after the recursive call keeps the
// call out of tail position, so every level takes real stack until it overflows.
std::size_t dig(std::size_t depth) {
  volatile char frame[1024];
  frame[depth % sizeof frame] = 1;
  if (depth == floorDepth)
    return depth;
  return dig(depth + 1) + frame[depth % sizeof frame];
}

TEST(AsyncRuntimeDeathTest, WorkersReportAStackOverflowByName) {
  // With the threadsafe style the death-test child starts afresh and builds the shared runtime
  // itself, instead of inheriting a fork that holds only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a runtime of the child's own
  // The hour-long sleep keeps the child alive until the worker overflows; the expected text allows
  // any thread id made of digits inside the parentheses.
  EXPECT_DEATH(
      {
        AsyncRuntime::shared().spawn([] { (void)dig(0); });
        std::this_thread::sleep_for(std::chrono::hours(1));
      },
      "thread 'async worker' \\([0-9]+\\) has overflowed its stack\n");
}

TEST(AsyncRuntime, WorkersAreNamed) {
  std::promise<std::string> name;
  // The name is read inside the task, so it is the worker's own thread name.
  AsyncRuntime::shared().spawn([&] { name.set_value(currentThreadName()); });
  EXPECT_EQ(name.get_future().get(), "async worker");
}

} // namespace
} // namespace palmora
