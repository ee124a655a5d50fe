#pragma once
// Hands a window layer's events to the shell's sink as later events of the loop, never inside
// the call that caused them.

#include <mutex>

#include "platform/event_loop.h"
#include "platform/window_layer.h"

namespace palmora {

class WindowEventDelivery {
public:
  explicit WindowEventDelivery(EventLoop& loop) : loop_(loop) {}

  void setSink(WindowEventSink sink) {
    std::lock_guard lock(lock_);
    sink_ = std::move(sink);
  }

  // Any thread.
  void deliver(WindowEvent event) {
    loop_.post([this, event] {
      WindowEventSink sink;
      {
        std::lock_guard lock(lock_);
        sink = sink_;
      }
      if (sink)
        sink(event);
    });
  }

private:
  EventLoop& loop_;
  std::mutex lock_;
  WindowEventSink sink_;
};

} // namespace palmora
