#pragma once
// How the browser engine is started for a web view: its program, switches and environment.

#include <optional>
#include <string>
#include <vector>

#include "platform/web_view.h"

namespace palmora {

inline constexpr const char* kBrowserProgram = "/usr/lib/chromium/chromium";

// The document the app window opens with when it cannot open the page itself, until the web
// view's first navigation: the browser refuses about:blank as an app address.
inline constexpr const char* kAppPlaceholderUrl = "data:text/html,";

// The shell's own browser arguments when the window entry names none.
std::string defaultBrowserArguments(const std::optional<ProxyAddress>& proxy);

// The user's interface language as a locale name ("de-DE" for de_DE.UTF-8), from LC_ALL,
// LC_MESSAGES or LANG; empty when none names a language.
std::string userInterfaceLanguage();

// The browser's top-level window as the client's window takes it in: found by its class, made
// at the size of the client area (logical pixels) so the page is laid out once.
struct HostedBrowserWindow {
  std::string windowClass;
  int width = 0;
  int height = 0;
};

struct BrowserLaunch {
  std::string program = kBrowserProgram;
  bool headless = false; // only in tests that need no window
  bool asRoot = false;   // the engine's sandbox refuses to run as root
  std::optional<HostedBrowserWindow> hostedWindow;
  std::string appAddress = {}; // the address the app window opens with; the placeholder when empty
};

// The argument list (program first) for a browser showing one app-mode window, driven through
// its debugging pipe.
std::vector<std::string> browserArguments(const BrowserLaunch& launch, const WebViewAttributes& attributes,
                                          const std::string& language);

} // namespace palmora
