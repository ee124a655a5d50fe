#pragma once
// The window layer and web engine on Linux: each window is an app-mode window of its own
// Chromium, driven through the debugging pipe, whose page is the window's web view.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "platform/browser_command_line.h"
#include "platform/event_loop.h"
#include "platform/web_view.h"
#include "platform/window_event_delivery.h"
#include "platform/window_layer.h"

namespace palmora {

class ChromiumWebView;

struct ChromiumOptions {
  std::string program = kBrowserProgram;
  // Without a display the browser runs headless; with one it shows its window.
  bool headless = detectHeadless();
  std::chrono::milliseconds timeout = std::chrono::seconds(30); // for each start-up step

  static bool detectHeadless();
};

class ChromiumEngine final : public WindowLayer, public WebEngine {
public:
  // Probes the browser once: it is there when it runs and reports its version.
  explicit ChromiumEngine(EventLoop& loop, ChromiumOptions options = {});
  ~ChromiumEngine() override;

  void setEventSink(WindowEventSink sink) override;
  Result<NativeWindowId> createWindow(const MainWindowSettings& settings) override;
  void releaseWindow(NativeWindowId window) override;
  void hideWindow(NativeWindowId window) override;

  bool runtimeFound() const override { return runtimeFound_; }
  void showMissingRuntimeDialog() override;
  Result<std::shared_ptr<WebView>> attachWebView(NativeWindowId window,
                                                 WebViewAttributes attributes) override;

  // The browser process showing `window`, or -1.
  pid_t browserProcess(NativeWindowId window) const;

private:
  struct Window {
    std::string title;
    int width = 0;
    int height = 0;
    std::shared_ptr<ChromiumWebView> webView;
    bool destroyed = false;
  };
  void windowGone(NativeWindowId window);

  EventLoop& loop_;
  WindowEventDelivery events_;
  ChromiumOptions options_;
  bool runtimeFound_ = false;
  mutable std::mutex lock_;
  std::map<NativeWindowId, Window> windows_;
  NativeWindowId nextId_ = 1;
};

// The text of the dialog shown when no browser engine is installed.
std::string missingRuntimeText();

} // namespace palmora
