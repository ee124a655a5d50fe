#pragma once
// The main thread's event loop: waits in poll() for tasks posted from any thread (signalled
// through an eventfd) and for registered descriptors becoming readable.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace palmora {

class EventLoop {
public:
  using Task = std::function<void()>;

  // The creating thread becomes the loop's thread.
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Any thread: runs `task` on the loop's thread during a later pass, in posting order.
  void post(Task task);

  // Loop thread: calls `onReadable` whenever `descriptor` can be read, until unwatched.
  void watch(int descriptor, std::function<void()> onReadable);
  void unwatch(int descriptor);

  // Loop thread: calls `hook` each time before the loop goes to sleep, for sources that buffer
  // input of their own (a display connection reads events ahead into its queue).
  int addWaitHook(std::function<void()> hook);
  void removeWaitHook(int id);

  // Loop thread: handles `onReady` first, then posted tasks and descriptors, each as one event,
  // until an event leaves an exit decided; returns its code.
  int run(const Task& onReady);

  // Loop thread: decides the exit; the loop stops once the current event has been handled.
  void exit(int code);
  std::optional<int> exitCode() const { return exitCode_; }

  bool onLoopThread() const { return std::this_thread::get_id() == loopThread_; }
  void setLoopThread(std::thread::id id) { loopThread_ = id; }

private:
  void runPostedTasks();

  int wakeDescriptor_ = -1;
  std::thread::id loopThread_;
  std::mutex tasksLock_;
  std::deque<Task> tasks_;
  std::map<int, std::function<void()>> watched_;
  std::map<int, std::function<void()>> waitHooks_;
  int nextWaitHook_ = 1;
  std::optional<int> exitCode_;
};

} // namespace palmora
