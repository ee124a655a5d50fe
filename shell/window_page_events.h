#pragma once
// The page events the shell emits for its windows: their names and payloads.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/window_layer.h"

namespace palmora {

struct PageEvent {
  std::string name;
  nlohmann::json payload; // null: no payload
};

// The page event for a window event; none for events the pages are not told of.
std::optional<PageEvent> pageEventFor(const WindowEvent& event);

// The page events that tell every page of a new window and of its web view, by label.
PageEvent windowCreatedEvent(const std::string& windowLabel);
PageEvent webviewCreatedEvent(const std::string& webviewLabel);

} // namespace palmora
