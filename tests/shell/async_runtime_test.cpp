#include "shell/async_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace palmora {
namespace {

TEST(AsyncRuntime, IsOneRuntimeWithSeveralWorkers) {
  EXPECT_EQ(&AsyncRuntime::shared(), &AsyncRuntime::shared());
  EXPECT_GE(AsyncRuntime::shared().workerCount(), 2u);
}

TEST(AsyncRuntime, RunsEverySpawnedTaskOnceOffTheCallingThread) {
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
  AsyncRuntime::shared().spawn([&] { AsyncRuntime::shared().spawn([&] { done.count_down(); }); });
  done.wait();
}

} // namespace
} // namespace palmora
