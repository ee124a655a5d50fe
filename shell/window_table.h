#pragma once
// The windows created through the shell, by native window identifier.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_layer.h"
#include "shell/one_shot.h"
#include "shell/resource_table.h"

namespace palmora {

class ShellHandle;

// Called with a window's events; for close requests `closeReply` takes true to keep it open.
using WindowEventListener =
    std::function<void(ShellHandle& shell, const WindowEvent& event, OneShot<bool>* closeReply)>;

struct WindowEntry {
  std::string label;
  bool hasNativeWindow = true; // until the window is released
  std::vector<WindowEventListener> listeners;
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
};

class WindowTable {
public:
  void insert(NativeWindowId id, WindowEntry entry);
  std::optional<WindowEntry> find(NativeWindowId id) const; // a copy
  std::optional<NativeWindowId> idOf(const std::string& label) const;
  bool markReleased(NativeWindowId id); // false when the window is unknown
  bool remove(NativeWindowId id);
  bool empty() const;
  std::map<NativeWindowId, WindowEntry> snapshot() const;

private:
  mutable std::mutex lock_;
  std::map<NativeWindowId, WindowEntry> entries_;
};

} // namespace palmora
