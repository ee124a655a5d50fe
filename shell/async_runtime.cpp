/*
 * Runs queued tasks on a fixed set of detached worker threads that share one mutex-guarded queue.
 * spawn appends a task and wakes one worker. Each worker waits for a non-empty queue, takes the
 * front task, and runs it with the lock released.
 */
#include "shell/async_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "support/panic.h"

namespace palmora {

struct AsyncRuntime::Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::size_t workerCount = 0;

  void work() {
    // Named, and with the stack-overflow report that the main thread has.
    prepareCurrentThread(kAsyncWorkerThreadName);
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        // The predicate rechecks the queue after every wake, so a spurious wakeup, or a task
        // already taken by another worker, sends the thread back to waiting.
        wake.wait(lock, [&] { return !queue.empty(); });
        task = std::move(queue.front());
        queue.pop_front();
      }
      try {
        task();
      } catch (const std::exception& e) {
        panic(std::string("task on the async runtime failed: ") + e.what());
      } catch (...) {
        panic("task on the async runtime failed");
      }
    }
  }
};

AsyncRuntime& AsyncRuntime::shared() {
  // Leaked on purpose: the process may exit from a worker, which must not join itself.
  static AsyncRuntime* runtime = new AsyncRuntime(std::max(2u, std::thread::hardware_concurrency()));
  return *runtime;
}

AsyncRuntime::AsyncRuntime(std::size_t workers) : pool_(new Pool) {
  pool_->workerCount = workers;
  for (std::size_t i = 0; i < workers; ++i)
    std::thread([pool = pool_] { pool->work(); }).detach();
}

void AsyncRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(pool_->mutex);
    pool_->queue.push_back(std::move(task));
  }
  pool_->wake.notify_one();
}

std::size_t AsyncRuntime::workerCount() const {
  return pool_->workerCount;
}

} // namespace palmora
