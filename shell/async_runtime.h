#pragma once
// The shell's async runtime: a fixed pool of worker threads taking tasks from one queue.
// It is created on first use and lives until the process ends; any thread may spawn tasks,
// nothing waits for them. The local content protocol and the update task run on it.

#include <cstddef>
#include <functional>
#include <string_view>

namespace palmora {

inline constexpr std::string_view kAsyncWorkerThreadName = "async worker";

class AsyncRuntime {
public:
  // The process's runtime, started on the first call.
  static AsyncRuntime& shared();

  // Queues `task` to run once on a worker thread. A task must not throw: an escaping
  // exception is fatal.
  void spawn(std::function<void()> task);

  std::size_t workerCount() const;

  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

private:
  struct Pool;
  explicit AsyncRuntime(std::size_t workers);
  ~AsyncRuntime() = delete; // never torn down: a worker may end the process itself

  Pool* pool_;
};

} // namespace palmora
