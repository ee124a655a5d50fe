#pragma once
// The browser engine as the shell sees it: a web view filling a native window's client area,
// with page scripts run on every new document, protocols answered by the shell, a message
// channel from the page, and scripts run in the page on request.
//
// Threads: every call here, and every handler below except a responder, runs on the event
// loop's thread. A responder may be called from any thread; its answer reaches the engine on
// the loop's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_layer.h"
#include "support/http_header.h"
#include "support/result.h"

namespace palmora {

// A request for one of the shell's protocols. `uri` is in the protocol's own form: the engine's
// "http://<name>.<rest>" arrives as "<name>://<rest>" (http://shell.localhost/a -> shell://localhost/a).
struct WebRequest {
  std::string method;
  std::string uri;
  std::vector<HttpHeader> headers;
  std::vector<std::uint8_t> body; // exact bytes, binary included
};

struct WebResponse {
  int status = 200;
  std::vector<HttpHeader> headers; // headers whose value is not tab or visible ASCII are dropped
  std::vector<std::uint8_t> body;
};

// Takes the one answer to a request; call it exactly once, from any thread.
using WebResponder = std::function<void(WebResponse)>;
using ProtocolHandler = std::function<void(WebRequest, WebResponder)>;

struct ProtocolRegistration {
  std::string name; // "shell" serves http://shell.*, "ipc" serves http://ipc.*
  ProtocolHandler handler;
};

// A script run in every new document before the document's own scripts. The engine runs it in
// the top-level document and in every child frame: `mainFrameOnly` is carried, not honoured.
struct PageScript {
  std::string script;
  bool mainFrameOnly = false;
};

// A text the page posted through its message channel, with the URL of the posting document as
// the engine knows it (never taken from the page's words). Non-text messages never arrive.
using WebMessageHandler = std::function<void(const std::string& sourceUrl, const std::string& message)>;

// Offered every top-level navigation before it starts; false cancels it.
using NavigationCheck = std::function<bool(const std::string& url)>;

enum class PageLoadKind { Started, Finished };
using PageLoadHook = std::function<void(PageLoadKind kind)>;

enum class ColorScheme { Light, Dark };

enum class ProxyKind { Http, Socks5 };
struct ProxyAddress {
  ProxyKind kind = ProxyKind::Http;
  std::string host;
  std::string port;
};

struct WebViewAttributes {
  std::string url;                                  // "about:blank": no first navigation
  std::optional<std::string> userAgent;             // the engine's own when absent
  std::optional<std::string> additionalBrowserArgs; // used unchanged when given
  std::optional<ProxyAddress> proxy;
  bool useHttpsScheme = false; // the shell's protocols are served as https://<name>.*
  bool javascriptDisabled = false;
  bool zoomHotkeysEnabled = false; // also pinch zoom
  // What pages are told the user prefers; the engine follows the system when absent.
  std::optional<ColorScheme> colorScheme;
  bool focus = true;
  std::optional<std::string> dataFolder; // the engine chooses its own when absent

  std::vector<PageScript> pageScripts; // in registration order
  std::vector<ProtocolRegistration> protocols;
  WebMessageHandler onMessage;
  NavigationCheck navigationCheck;
  PageLoadHook onPageLoad;
};

class WebView {
public:
  virtual ~WebView() = default;

  // Runs `script` in the top-level document; its result is not awaited.
  virtual void executeScript(const std::string& script) = 0;
};

class WebEngine {
public:
  virtual ~WebEngine() = default;

  // The one probe, made when the engine is set up: whether an engine is installed and runs.
  virtual bool runtimeFound() const = 0;

  // Tells the user that no engine is installed; returns once the user has been told.
  virtual void showMissingRuntimeDialog() = 0;

  // Creates the web view in `window`, registers its message channel, protocols and page scripts,
  // then starts the first navigation. Fails with the engine-side error text.
  virtual Result<std::shared_ptr<WebView>> attachWebView(NativeWindowId window,
                                                         WebViewAttributes attributes) = 0;
};

} // namespace palmora
