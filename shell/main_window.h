#pragma once
// The main window and its web view: the web view's attributes derived from the window entry,
// its preparation (page scripts, protocols, message handler, data folder), then the native
// window and the web view in it.

#include <functional>
#include <string>
#include <vector>

#include "platform/web_view.h"
#include "shell/shell_handle.h"

namespace palmora {

// What the script bridge gives a web view: its page scripts (in order), the handler of its "ipc"
// protocol and the handler of its message channel. Empty handlers are not registered.
struct WebViewBridge {
  std::vector<PageScript> pageScripts;
  ProtocolHandler ipcProtocol;
  WebMessageHandler onMessage;
};

using WebViewBridgeFactory = std::function<WebViewBridge(
    const ShellHandle& shell, const std::string& windowLabel, const std::string& webviewLabel)>;

// A web view without page scripts, bridge protocol or message handler.
WebViewBridge noWebViewBridge(const ShellHandle& shell, const std::string& windowLabel,
                              const std::string& webviewLabel);

// Label rule for windows: letters and digits (Unicode sense), "-", "/", ":" and "_".
bool isValidWindowLabel(const std::string& label);

// Creates the window of `settings` and its web view (label as the window's), then starts the
// first navigation. The web view's scripts run through `AppState::runPageScript` afterwards.
Result<NativeWindowId> createMainWindow(ShellHandle& shell, WebEngine& engine,
                                        const MainWindowSettings& settings,
                                        const WebViewBridgeFactory& bridge);

} // namespace palmora
