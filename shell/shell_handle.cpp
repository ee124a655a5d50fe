/*
 * Implements the shell handle's operations on the event loop, the windows and the pages. Window
 * work runs directly on the loop's thread and is otherwise posted there. Exit requests are always
 * posted so they run as a loop turn. Page events are delivered by running a generated script in
 * each web view with matching listeners.
 */
#include "shell/shell_handle.h"

#include "shell/run_loop.h"
#include "shell/script_template.h"

namespace palmora {

void ShellHandle::postToMainThread(std::function<void()> task) const {
  state_->loop.post(std::move(task));
}

void ShellHandle::requestExit(int code) const {
  // The copied handle keeps the shared state alive until the posted task runs. The request goes
  // through handleExitRequest, so plug-ins may prevent it.
  ShellHandle self = *this;
  state_->loop.post([self, code]() mutable { handleExitRequest(self, code); });
}

void ShellHandle::cleanupBeforeExit() const {
  // Clears the shell-wide resources, then each window's resources. Only windows that still have a
  // native window are hidden.
  state_->resources.clear();
  for (const auto& [id, entry] : state_->windows.snapshot()) {
    entry.resources->clear();
    if (!entry.hasNativeWindow)
      continue;
    NativeWindowId window = id;
    if (state_->loop.onLoopThread()) {
      state_->windowLayer.hideWindow(window);
    } else {
      // Windows belong to the loop's thread; the caller does not wait for the hiding.
      WindowLayer& layer = state_->windowLayer;
      // The layer is captured by reference, so the window layer must outlive the loop's pending
      // tasks.
      state_->loop.post([&layer, window] { layer.hideWindow(window); });
    }
  }
  state_->webviews.clearResources();
}

void ShellHandle::showWindowsAgain() const {
  for (const auto& [id, entry] : state_->windows.snapshot()) {
    if (!entry.hasNativeWindow)
      continue;
    NativeWindowId window = id;
    if (state_->loop.onLoopThread()) {
      state_->windowLayer.showWindow(window);
    } else {
      WindowLayer& layer = state_->windowLayer;
      state_->loop.post([&layer, window] { layer.showWindow(window); });
    }
  }
}

void ShellHandle::emitToPages(const std::string& event, const nlohmann::json& payload,
                              const std::optional<EventTarget>& target) const {
  for (const auto& [webviewLabel, ids] : state_->listeners.matching(event, target)) {
    // One script per web view carries the ids of all of its matching listeners.
    state_->runPageScript(webviewLabel, eventDeliveryScript(event, payload, ids));
  }
}

std::string eventDeliveryScript(const std::string& event, const nlohmann::json& payload,
                                const std::vector<std::uint32_t>& listenerIds) {
  // Parsed in the page, not written as an object literal: a payload key "__proto__" stays a key.
  nlohmann::json eventObject{{"event", event}, {"payload", payload}};
  nlohmann::json ids = listenerIds;
  std::string function = "window['" + std::string(kListenersFunctionName) + "']";
  // For example, event "x" with payload 1 and ids 3 and 4 calls the function with the JSON.parse
  // literal of {"event":"x","payload":1} and [3,4]; the guard skips pages where the function is
  // not defined.
  return "(function () { if (" + function + ") " + function + "(" + toScriptLiteral(eventObject) + ", " +
         ids.dump() + ") })()";
}

} // namespace palmora
