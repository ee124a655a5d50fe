/*
 * Runs the main thread's loop: each pass calls the wait hooks, sleeps in poll() on the eventfd and
 * every watched descriptor, then runs posted tasks and the callbacks of readable descriptors. Only
 * the task queue is locked; the watch and hook maps are not, so only the loop's thread may touch
 * them. An exit code set by any callback ends the pass after that callback, and run returns it.
 */
#include "platform/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/panic.h"

namespace palmora {

EventLoop::EventLoop() : loopThread_(std::this_thread::get_id()) {
  // Nonblocking, so the read in runPostedTasks returns at once instead of waiting.
  wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeDescriptor_ < 0)
    panic(std::string("failed to create the event loop's wake-up: ") + std::strerror(errno));
}

EventLoop::~EventLoop() {
  ::close(wakeDescriptor_);
}

void EventLoop::post(Task task) {
  {
    std::lock_guard lock(tasksLock_);
    // The task is queued before the counter is raised, so a loop woken by the write finds it.
    tasks_.push_back(std::move(task));
  }
  std::uint64_t one = 1;
  // A full counter still wakes the loop, so a failed write needs no handling.
  [[maybe_unused]] ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
}

void EventLoop::watch(int descriptor, std::function<void()> onReadable) {
  watched_[descriptor] = std::move(onReadable);
}

void EventLoop::unwatch(int descriptor) {
  watched_.erase(descriptor);
}

int EventLoop::addWaitHook(std::function<void()> hook) {
  int id = nextWaitHook_++;
  waitHooks_[id] = std::move(hook);
  return id;
}

void EventLoop::removeWaitHook(int id) {
  waitHooks_.erase(id);
}

void EventLoop::exit(int code) {
  exitCode_ = code;
}

void EventLoop::runPostedTasks() {
  std::uint64_t count = 0;
  // Reading resets the eventfd counter; tasks are then taken one at a time under the lock, so
  // tasks they post run in this same drain.
  [[maybe_unused]] ssize_t read = ::read(wakeDescriptor_, &count, sizeof count);
  for (;;) {
    Task task;
    {
      std::lock_guard lock(tasksLock_);
      if (tasks_.empty())
        return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    // Tasks still queued stay there for a later run.
    if (exitCode_)
      return;
  }
}

int EventLoop::run(const Task& onReady) {
  onReady();
  while (!exitCode_) {
    for (int id = 0; !exitCode_;) {
      // A hook may remove itself or others: walk by id.
      auto hook = waitHooks_.upper_bound(id);
      if (hook == waitHooks_.end())
        break;
      id = hook->first;
      auto callback = hook->second;
      callback();
    }
    if (exitCode_)
      break;
    // Rebuilt each pass, so watches added by callbacks count from the next poll; index 0 is always
    // the wake descriptor.
    std::vector<pollfd> descriptors{{wakeDescriptor_, POLLIN, 0}};
    for (const auto& [descriptor, callback] : watched_)
      descriptors.push_back({descriptor, POLLIN, 0});
    int ready = ::poll(descriptors.data(), descriptors.size(), -1);
    if (ready < 0) {
      // An interrupted wait restarts the whole pass, hooks included.
      if (errno == EINTR)
        continue;
      panic(std::string("the event loop failed to wait: ") + std::strerror(errno));
    }
    if (descriptors[0].revents != 0)
      runPostedTasks();
    for (std::size_t i = 1; i < descriptors.size() && !exitCode_; ++i) {
      if (descriptors[i].revents == 0)
        continue;
      // A callback may have unwatched this descriptor meanwhile.
      auto entry = watched_.find(descriptors[i].fd);
      if (entry == watched_.end())
        continue;
      auto callback = entry->second;
      callback();
    }
  }
  return *exitCode_;
}

} // namespace palmora
