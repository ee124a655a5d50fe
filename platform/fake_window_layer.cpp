/*
 * Stands in for a real window layer: windows exist only as entries in a map guarded by one mutex,
 * keyed by ids counted up from 1. Destroyed and CloseRequested notices go out through the event
 * delivery that the constructor binds to the loop. Tests arm a one-shot creation failure with
 * failNextCreation, trigger closes with requestClose, and read back the recorded windows, labels
 * and exit count.
 */
#include "platform/fake_window_layer.h"

namespace palmora {

void FakeWindowLayer::setEventSink(WindowEventSink sink) {
  events_.setSink(std::move(sink));
}

Result<NativeWindowId> FakeWindowLayer::createWindow(const MainWindowSettings& settings,
                                                     const std::optional<RgbaImage>& icon) {
  std::lock_guard lock(lock_);
  // An armed failure is used up by exactly one creation and spends no id, so the next successful
  // window gets the id it would have had anyway.
  if (nextFailure_) {
    Error failure = std::move(*nextFailure_);
    nextFailure_.reset();
    return failure;
  }
  NativeWindowId id = nextId_++;
  windows_[id] = Window{settings.label, false, false, icon};
  return id;
}

void FakeWindowLayer::releaseWindow(NativeWindowId window) {
  {
    std::lock_guard lock(lock_);
    auto entry = windows_.find(window);
    // The flag changes under the lock, but the Destroyed event is delivered after the lock is
    // released, so a sink that calls back into this layer cannot block on it. Releasing an unknown
    // id, or releasing the same id twice, sends nothing.
    if (entry == windows_.end() || entry->second.released)
      return;
    entry->second.released = true;
  }
  events_.deliver(windowEvent(window, WindowEventKind::Destroyed));
}

void FakeWindowLayer::hideWindow(NativeWindowId window) {
  std::lock_guard lock(lock_);
  auto entry = windows_.find(window);
  if (entry != windows_.end())
    entry->second.hidden = true;
}

void FakeWindowLayer::showWindow(NativeWindowId window) {
  std::lock_guard lock(lock_);
  auto entry = windows_.find(window);
  if (entry != windows_.end())
    entry->second.hidden = false;
}

void FakeWindowLayer::endBeforeProcessExit(std::chrono::milliseconds) {
  // The count is an atomic and is kept without the mutex; the bound is not used.
  ++endsBeforeExit_;
}

void FakeWindowLayer::failNextCreation(Error error) {
  std::lock_guard lock(lock_);
  nextFailure_ = std::move(error);
}

void FakeWindowLayer::requestClose(NativeWindowId window) {
  events_.deliver(windowEvent(window, WindowEventKind::CloseRequested));
}

std::map<NativeWindowId, FakeWindowLayer::Window> FakeWindowLayer::windows() const {
  std::lock_guard lock(lock_);
  // The map is returned by value under the lock, so callers can inspect it while other threads
  // keep changing the layer.
  return windows_;
}

std::optional<NativeWindowId> FakeWindowLayer::windowLabelled(const std::string& label) const {
  std::lock_guard lock(lock_);
  // If several windows share a label, the lowest id wins, because the map iterates in key order.
  for (const auto& [id, window] : windows_) {
    if (window.label == label)
      return id;
  }
  return std::nullopt;
}

} // namespace palmora
