#pragma once
// The window layer and web engine on Linux: each window is the client's own X11 window, and its
// web view is the app-mode window of a Chromium of its own, taken into it and driven through
// the debugging pipe.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/browser_command_line.h"
#include "platform/event_loop.h"
#include "platform/web_view.h"
#include "platform/window_event_delivery.h"
#include "platform/window_layer.h"

namespace palmora {

class ChromiumWebView;
class X11WindowLayer;

struct ChromiumOptions {
  // The browser program; found by the probe over the usual install locations when absent.
  std::optional<std::string> program;
  // Tests that need no window run the browser headless, in windows that exist only as records.
  bool headless = false;
  std::chrono::milliseconds timeout = std::chrono::seconds(30); // for each start-up step
  // How long a closed window waits for its browser to write its profile and end.
  std::chrono::milliseconds closeBound = std::chrono::seconds(10);
};

class ChromiumEngine final : public WindowLayer, public WebEngine {
public:
  // Probes for the browser once: it is there when its program exists and may be run.
  explicit ChromiumEngine(EventLoop& loop, ChromiumOptions options = {});
  ~ChromiumEngine() override;

  void setEventSink(WindowEventSink sink) override;
  Result<NativeWindowId> createWindow(const MainWindowSettings& settings,
                                      const std::optional<RgbaImage>& icon) override;
  void releaseWindow(NativeWindowId window) override;
  void hideWindow(NativeWindowId window) override;
  void showWindow(NativeWindowId window) override;
  void endBeforeProcessExit(std::chrono::milliseconds bound) override;

  bool runtimeFound() const override { return program_.has_value(); }
  void showMissingRuntimeDialog() override;
  Result<std::shared_ptr<WebView>> attachWebView(NativeWindowId window,
                                                 WebViewAttributes attributes) override;

  // The browser process showing `window`, or -1.
  pid_t browserProcess(NativeWindowId window) const;

  // The client's windows; absent when headless.
  X11WindowLayer* windows() { return windows_.get(); }

private:
  struct Window {
    int width = 0; // logical pixels, for a headless browser
    int height = 0;
    std::shared_ptr<ChromiumWebView> webView;
    pid_t browser = -1;
    bool releasing = false;
  };
  void finishRelease(NativeWindowId window);

  EventLoop& loop_;
  WindowEventDelivery events_;
  ChromiumOptions options_;
  std::optional<std::string> program_;
  std::unique_ptr<X11WindowLayer> windows_;
  mutable std::mutex lock_;
  std::map<NativeWindowId, Window> records_;
  NativeWindowId nextHeadlessId_ = 1;
};

} // namespace palmora
