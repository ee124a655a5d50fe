/*
 * Keeps page listeners for shell events in one mutex-guarded list and answers which of them hear
 * an event. Targets read from page JSON become EventTargets. listen gives each listener an
 * increasing id, and unlisten removes it by id, event and web view. matching collects, per
 * listening web view, the ids of listeners whose target hears the sent one.
 */
#include "shell/event_listener_registry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace palmora {
namespace {

constexpr std::array<std::pair<std::string_view, EventTargetKind>, 6> kTargetKinds{{
    {"Any", EventTargetKind::Any},
    {"AnyLabel", EventTargetKind::AnyLabel},
    {"App", EventTargetKind::App},
    {"Window", EventTargetKind::Window},
    {"Webview", EventTargetKind::Webview},
    {"WebviewWindow", EventTargetKind::WebviewWindow},
}};

// Any and App carry no label; every other kind must come with one.
bool isLabelled(EventTargetKind kind) {
  return kind != EventTargetKind::Any && kind != EventTargetKind::App;
}

// Whether a listener registered for `listener` hears an event sent to `sent`.
bool hears(const EventTarget& listener, const EventTarget& sent) {
  if (listener.kind == EventTargetKind::Any || sent.kind == EventTargetKind::Any)
    return true;
  // With App on either side the kinds must be equal, so an App listener never hears a Window event
  // and a Window listener never hears App.
  if (!isLabelled(listener.kind) || !isLabelled(sent.kind))
    return listener.kind == sent.kind;
  if (listener.label != sent.label)
    return false;
  // Once the labels agree, AnyLabel on either side matches any labelled kind; otherwise the kinds
  // must match, so a Webview "a" listener does not hear WebviewWindow "a".
  return listener.kind == EventTargetKind::AnyLabel || sent.kind == EventTargetKind::AnyLabel ||
         listener.kind == sent.kind;
}

} // namespace

Result<EventTarget> readEventTarget(const nlohmann::json& value) {
  const nlohmann::json* kind = &value;
  // A plain string is read as the kind itself, so only "Any" and "App" can be sent that way; the
  // string "Window" fails for lack of a label.
  if (value.is_object()) {
    auto member = value.find("kind");
    if (member == value.end())
      return makeError("missing field `kind`", "InvalidEventTarget");
    kind = &*member;
  }
  if (!kind->is_string())
    return makeError("invalid event target", "InvalidEventTarget");
  for (const auto& [name, targetKind] : kTargetKinds) {
    if (*kind != name)
      continue;
    EventTarget target{targetKind, {}};
    if (isLabelled(targetKind)) {
      auto label = value.is_object() ? value.find("label") : value.end();
      if (label == value.end() || !label->is_string()) {
        return makeError("missing field `label`", "InvalidEventTarget");
      }
      target.label = label->get<std::string>();
    }
    return target;
  }
  // dump() puts the received JSON value into the message, quotes included.
  return makeError("unknown event target kind " + kind->dump(), "InvalidEventTarget");
}

bool isValidEventName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::uint32_t EventListenerRegistry::listen(std::string webviewLabel, std::string event, EventTarget target,
                                            std::uint32_t handlerId) {
  std::lock_guard lock(lock_);
  // Ids start at 1 and grow by one per call, under the lock.
  std::uint32_t id = nextId_++;
  listeners_.push_back({id, std::move(event), std::move(target), std::move(webviewLabel), handlerId});
  return id;
}

bool EventListenerRegistry::unlisten(std::string_view webviewLabel, std::string_view event,
                                     std::uint32_t id) {
  std::lock_guard lock(lock_);
  auto removed = std::remove_if(listeners_.begin(), listeners_.end(), [&](const PageListener& listener) {
    // All three must match: the same id under another web view or event stays, and false is
    // returned when nothing was removed.
    return listener.id == id && listener.event == event && listener.webviewLabel == webviewLabel;
  });
  bool found = removed != listeners_.end();
  listeners_.erase(removed, listeners_.end());
  return found;
}

bool EventListenerRegistry::listensOnWindow(std::string_view event, std::string_view label) const {
  std::lock_guard lock(lock_);
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const PageListener& listener) {
    // Only Window and WebviewWindow targets count; Any and AnyLabel listeners with the same label
    // do not.
    return listener.event == event && listener.target.label == label &&
           (listener.target.kind == EventTargetKind::Window ||
            listener.target.kind == EventTargetKind::WebviewWindow);
  });
}

std::map<std::string, std::vector<std::uint32_t>>
EventListenerRegistry::matching(std::string_view event, const std::optional<EventTarget>& target) const {
  std::lock_guard lock(lock_);
  std::map<std::string, std::vector<std::uint32_t>> found;
  for (const PageListener& listener : listeners_) {
    if (listener.event != event)
      continue;
    if (target && !hears(listener.target, *target))
      continue;
    // Ids keep registration order within each label, and with no target every listener of the
    // event is included.
    found[listener.webviewLabel].push_back(listener.id);
  }
  return found;
}

std::size_t EventListenerRegistry::size() const {
  std::lock_guard lock(lock_);
  return listeners_.size();
}

} // namespace palmora
