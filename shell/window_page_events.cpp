/*
 * Translates native window events into page event names and JSON payloads; sizes and positions
 * become small objects, and events with nothing to report carry JSON null.
 */
#include "shell/window_page_events.h"

namespace palmora {
namespace {

nlohmann::json sizeObject(const WindowSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

nlohmann::json positionObject(const WindowPoint& point) {
  return {{"x", point.x}, {"y", point.y}};
}

// Shared by drag-enter and drop, so both payloads have the same shape.
nlohmann::json pathsAndPosition(const WindowEvent& event) {
  return {{"paths", event.paths}, {"position", positionObject(event.position)}};
}

} // namespace

// All twelve listed kinds return; the final nullopt is reached only by a kind value outside the
// switch.
std::optional<PageEvent> pageEventFor(const WindowEvent& event) {
  switch (event.kind) {
  case WindowEventKind::CloseRequested:
    return PageEvent{"shell://close-requested", nullptr};
  case WindowEventKind::Destroyed:
    return PageEvent{"shell://destroyed", nullptr};
  case WindowEventKind::Resized:
    return PageEvent{"shell://resize", sizeObject(event.size)};
  case WindowEventKind::Moved:
    return PageEvent{"shell://move", positionObject(event.position)};
  case WindowEventKind::Focused:
    return PageEvent{"shell://focus", nullptr};
  case WindowEventKind::Blurred:
    return PageEvent{"shell://blur", nullptr};
  case WindowEventKind::ScaleChanged:
    // E.g. a scale of 2 at 800 by 600 gives {"scaleFactor":2,"size":{"width":800,"height":600}}.
    return PageEvent{"shell://scale-change", {{"scaleFactor", event.scale}, {"size", sizeObject(event.size)}}};
  case WindowEventKind::ThemeChanged:
    return PageEvent{"shell://theme-changed", event.theme};
  case WindowEventKind::DragEntered:
    return PageEvent{"shell://drag-enter", pathsAndPosition(event)};
  case WindowEventKind::DraggedOver:
    // Drag-over reports only the position, while enter and drop also carry the dragged paths.
    return PageEvent{"shell://drag-over", {{"position", positionObject(event.position)}}};
  case WindowEventKind::Dropped:
    return PageEvent{"shell://drag-drop", pathsAndPosition(event)};
  case WindowEventKind::DragLeft:
    return PageEvent{"shell://drag-leave", nullptr};
  }
  return std::nullopt;
}

// The payload is the bare label string, not an object.
PageEvent windowCreatedEvent(const std::string& windowLabel) {
  return PageEvent{"shell://window-created", windowLabel};
}

PageEvent webviewCreatedEvent(const std::string& webviewLabel) {
  return PageEvent{"shell://webview-created", webviewLabel};
}

} // namespace palmora
