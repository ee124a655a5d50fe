#pragma once
// The client's own top-level windows on an X11 display, each able to host another program's
// window (the browser engine's) in its client area.
//
// Every call, and every event the layer reports, is on the event loop's thread; the display
// connection is read by the loop.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/event_loop.h"
#include "platform/window_event_delivery.h"
#include "platform/window_layer.h"

namespace palmora {

// What the window manager and the desktop know the client's windows by.
inline constexpr const char* kWindowInstanceName = "palmora";
inline constexpr const char* kWindowClassName = "Palmora";

struct ClientArea {
  int width = 0; // physical pixels
  int height = 0;
  double scale = 1.0; // physical pixels per logical pixel
};

class X11WindowLayer final : public WindowLayer {
public:
  // The display (named by DISPLAY) is opened when the first window is made.
  explicit X11WindowLayer(EventLoop& loop);
  ~X11WindowLayer() override;
  X11WindowLayer(const X11WindowLayer&) = delete;
  X11WindowLayer& operator=(const X11WindowLayer&) = delete;

  void setEventSink(WindowEventSink sink) override;
  Result<NativeWindowId> createWindow(const MainWindowSettings& settings,
                                      const std::optional<RgbaImage>& icon) override;
  void releaseWindow(NativeWindowId window) override;
  void hideWindow(NativeWindowId window) override;
  void showWindow(NativeWindowId window) override;
  void endBeforeProcessExit(std::chrono::milliseconds) override {}

  std::optional<ClientArea> clientArea(NativeWindowId window) const;

  // Takes the next top-level window whose WM_CLASS class is `windowClass` into `window` before
  // it shows on its own, and keeps it filling the client area. Call before its program starts.
  void adoptWindowOfClass(NativeWindowId window, const std::string& windowClass);

  // The X window adopted into `window`, 0 while there is none.
  unsigned long adoptedWindow(NativeWindowId window) const;

  // Sends `window` the close request a window manager sends (WM_DELETE_WINDOW).
  void requestClose(NativeWindowId window);

  // The layer's own records, opaque outside it.
  struct Display;
  struct Host;

private:
  Result<void> openDisplay();
  void readEvents();
  void onResourcesChanged();
  Host* hostOf(unsigned long xWindow);
  Host* hostAdopting(unsigned long candidate);

  EventLoop& loop_;
  WindowEventDelivery events_;
  std::unique_ptr<Display> display_;
  std::map<NativeWindowId, std::unique_ptr<Host>> hosts_;
};

} // namespace palmora
