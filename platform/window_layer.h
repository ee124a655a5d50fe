#pragma once
// The native windowing layer as the shell sees it: creates windows for entries of the window
// list, releases and hides them, and reports their events on the event loop's thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "definition/main_window_settings.h"
#include "definition/window_icon.h"
#include "support/result.h"

namespace palmora {

using NativeWindowId = std::uint64_t;

enum class WindowEventKind {
  CloseRequested, // the user or the system asked the window to close
  Destroyed,      // the native window is gone
  Resized,        // `size`: the new client-area size
  Moved,          // `position`: the window's new place on screen
  Focused,        // the window (or what it shows) gained the keyboard focus
  Blurred,        // ...and lost it
  ScaleChanged,   // `scale` and the client-area `size` that goes with it
  ThemeChanged,   // `theme`: "light" or "dark"
  DragEntered,    // `paths` and `position` of files dragged into the window
  DraggedOver,    // `position`
  Dropped,        // `paths` and `position`
  DragLeft,
};

// Pixels are physical; positions of drags are in the client area, the window's on the screen.
struct WindowPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const WindowPoint&, const WindowPoint&) = default;
};

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowEvent {
  NativeWindowId window = 0;
  WindowEventKind kind = WindowEventKind::CloseRequested;
  WindowSize size{};
  WindowPoint position{};
  double scale = 1.0;
  std::string theme;
  std::vector<std::string> paths;
};

inline WindowEvent windowEvent(NativeWindowId window, WindowEventKind kind) {
  WindowEvent event;
  event.window = window;
  event.kind = kind;
  return event;
}

using WindowEventSink = std::function<void(const WindowEvent&)>;

class WindowLayer {
public:
  virtual ~WindowLayer() = default;

  // Where the layer delivers window events; called on the event loop's thread.
  virtual void setEventSink(WindowEventSink sink) = 0;

  // Creates the window synchronously, with `icon` as its icon when given: it exists (and is on
  // screen when the settings say visible) when this returns.
  virtual Result<NativeWindowId> createWindow(const MainWindowSettings& settings,
                                              const std::optional<RgbaImage>& icon) = 0;

  // Lets go of the window; the layer destroys it and then reports Destroyed.
  virtual void releaseWindow(NativeWindowId window) = 0;

  virtual void hideWindow(NativeWindowId window) = 0;
  virtual void showWindow(NativeWindowId window) = 0;

  // Any thread, right before the process ends without passing through the loop's exit: lets
  // what the windows show end in an orderly way, waiting at most `bound`.
  virtual void endBeforeProcessExit(std::chrono::milliseconds bound) = 0;
};

} // namespace palmora
