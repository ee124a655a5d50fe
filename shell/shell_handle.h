#pragma once
// Shared, reference-counted handle to the running shell. Copies share the same application state.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_state.h"

namespace palmora {

class ShellHandle {
public:
  explicit ShellHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

  AppState& state() const { return *state_; }
  const AppDefinition& definition() const { return state_->definition; }
  long useCount() const { return state_.use_count(); }

  // Registers a shared state object under its type; false when that type already has one.
  template <class T> bool manage(std::shared_ptr<T> value) const {
    return state_->sharedState.manage(std::move(value));
  }
  template <class T> std::shared_ptr<T> tryState() const { return state_->sharedState.get<T>(); }

  // Any thread: runs `task` on the event loop's thread.
  void postToMainThread(std::function<void()> task) const;

  // Any thread: asks the loop to exit with `code`; plug-ins may prevent it.
  void requestExit(int code) const;

  // Any thread: empties the resource tables of the application, its windows and its web views and
  // asks every window to hide; nothing is closed.
  void cleanupBeforeExit() const;

  // Any thread: asks every window to show again, after a clean-up before an exit that did not
  // happen. The emptied resource tables stay empty.
  void showWindowsAgain() const;

  // Delivers an event to the pages that listen for it (every listener when `target` is unset).
  void emitToPages(const std::string& event, const nlohmann::json& payload,
                   const std::optional<EventTarget>& target = std::nullopt) const;

private:
  friend class WeakShellHandle;
  std::shared_ptr<AppState> state_;
};

// A handle that does not keep the shell alive, for what the shell itself holds.
class WeakShellHandle {
public:
  WeakShellHandle() = default;
  explicit WeakShellHandle(const ShellHandle& handle) : state_(handle.state_) {}
  std::optional<ShellHandle> lock() const {
    std::shared_ptr<AppState> state = state_.lock();
    if (!state)
      return std::nullopt;
    return ShellHandle(std::move(state));
  }

private:
  std::weak_ptr<AppState> state_;
};

// The script that hands an event to the page's listeners with the given ids.
std::string eventDeliveryScript(const std::string& event, const nlohmann::json& payload,
                                const std::vector<std::uint32_t>& listenerIds);

} // namespace palmora
