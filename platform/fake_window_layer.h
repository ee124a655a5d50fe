#pragma once
// A window layer without windows, for tests and for builds without a real one: it records what
// the shell asks of it and produces the events a real layer would, through the event loop.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/window_event_delivery.h"
#include "platform/window_layer.h"

namespace palmora {

class FakeWindowLayer final : public WindowLayer {
public:
  explicit FakeWindowLayer(EventLoop& loop) : events_(loop) {}

  void setEventSink(WindowEventSink sink) override;
  Result<NativeWindowId> createWindow(const MainWindowSettings& settings,
                                      const std::optional<RgbaImage>& icon) override;
  void releaseWindow(NativeWindowId window) override;
  void hideWindow(NativeWindowId window) override;
  void showWindow(NativeWindowId window) override;
  void endBeforeProcessExit(std::chrono::milliseconds bound) override;

  // The next creation fails with this error.
  void failNextCreation(Error error);

  // Any thread: asks the window to close, as the close button would.
  void requestClose(NativeWindowId window);

  struct Window {
    std::string label;
    bool released = false;
    bool hidden = false;
    std::optional<RgbaImage> icon;
  };
  std::map<NativeWindowId, Window> windows() const;
  std::optional<NativeWindowId> windowLabelled(const std::string& label) const;
  int endsBeforeExit() const { return endsBeforeExit_; }

private:
  WindowEventDelivery events_;
  mutable std::mutex lock_;
  std::map<NativeWindowId, Window> windows_;
  NativeWindowId nextId_ = 1;
  std::optional<Error> nextFailure_;
  std::atomic<int> endsBeforeExit_{0};
};

} // namespace palmora
