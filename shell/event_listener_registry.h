#pragma once
// Page listeners for shell events, per web view, as the event command set registers them.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace palmora {

// Page-side names of the listener object and of the delivery function.
inline constexpr std::string_view kListenersObjectName = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunctionName = "__internal_unstable_listeners_function_id__";

enum class EventTargetKind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

struct EventTarget {
  EventTargetKind kind = EventTargetKind::Any;
  std::string label; // for the labelled kinds

  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// Reads a target as pages send it: {"kind": "Window", "label": "main"}, or "Any"/"App".
Result<EventTarget> readEventTarget(const nlohmann::json& value);

// Event names hold only letters, digits and "-", "/", ":", "_".
bool isValidEventName(std::string_view name);

struct PageListener {
  std::uint32_t id = 0;
  std::string event;
  EventTarget target;
  std::string webviewLabel;    // the web view that listens
  std::uint32_t handlerId = 0; // the page's callback id
};

class EventListenerRegistry {
public:
  std::uint32_t listen(std::string webviewLabel, std::string event, EventTarget target,
                       std::uint32_t handlerId);
  bool unlisten(std::string_view webviewLabel, std::string_view event, std::uint32_t id);

  // Whether a page listens for `event` on the window `label` (as a window or a web-view window).
  bool listensOnWindow(std::string_view event, std::string_view label) const;

  // Listener ids per web view label for an event sent to `target` (every listener when unset).
  std::map<std::string, std::vector<std::uint32_t>> matching(std::string_view event,
                                                             const std::optional<EventTarget>& target) const;

  std::size_t size() const;

private:
  mutable std::mutex lock_;
  std::vector<PageListener> listeners_;
  std::uint32_t nextId_ = 1;
};

} // namespace palmora
