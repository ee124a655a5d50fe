#pragma once
// A one-shot timer on the event loop: `onExpiry` runs on the loop's thread once `delay` has
// passed, unless the timer is destroyed first.

#include <chrono>
#include <functional>

#include "platform/event_loop.h"

namespace palmora {

class LoopTimer {
public:
  // Loop thread.
  LoopTimer(EventLoop& loop, std::chrono::milliseconds delay, std::function<void()> onExpiry);
  ~LoopTimer();
  LoopTimer(const LoopTimer&) = delete;
  LoopTimer& operator=(const LoopTimer&) = delete;

private:
  void expire();

  EventLoop& loop_;
  int descriptor_ = -1;
  std::function<void()> onExpiry_;
};

} // namespace palmora
