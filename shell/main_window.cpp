/*
 * Builds the main window and its web view. createMainWindow checks the label, then prepareWebView
 * derives the attributes (address, engine options, bridge scripts, protocols and data folder)
 * before any native window exists. The native window is then created, and createWebView attaches
 * the web view under the engine context table's lock and registers it in the shell state. If the
 * web view fails, the native window is released. Last, a page-script runner is installed that
 * posts scripts to the event loop and finds the web view by label through a weak shell handle.
 */
#include "shell/main_window.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <unicode/uchar.h>

#include "platform/local_app_data.h"
#include "shell/local_app_origin.h"
#include "shell/local_content_protocol.h"
#include "shell/window_origin.h"
#include "support/utf8.h"

namespace palmora {
namespace {

// runtimeError prepends this to label, window, web view, runtime and proxy failures; other errors
// pass through without it.
constexpr const char* kRuntimeErrorPrefix = "runtime error: ";

Error runtimeError(const std::string& text) {
  return makeError(kRuntimeErrorPrefix + text);
}

// Expects a valid sequence of `length` bytes, as readUtf8Sequence reports, and the lead byte keeps
// its low 7-length bits. For "é" (C3 A9): 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
char32_t decodeCodePoint(std::string_view bytes, std::size_t length) {
  if (length == 1)
    return static_cast<unsigned char>(bytes[0]);
  char32_t value = static_cast<unsigned char>(bytes[0]) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    value = (value << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return value;
}

// Alphabetic or numeric in the Unicode sense: the Alphabetic property, or a number of any kind
// (decimal digits, letter numbers such as Roman numerals, and other numbers such as "²" or "½").
bool isUnicodeAlphanumeric(char32_t c) {
  const auto point = static_cast<UChar32>(c);
  return u_hasBinaryProperty(point, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(point) & U_GC_N_MASK) != 0;
}

// A local page path is parsed with the local origin plus "/" as base, so a relative path such as
// "index.html" lands under the local origin; the scheme is https when that setting is on. Any
// other URL is used as given, except data URLs.
Result<std::string> webViewAddress(const MainWindowSettings& settings) {
  if (const AppPage* page = std::get_if<AppPage>(&settings.url)) {
    std::string origin = localAppOrigin(settings.useHttpsScheme) + "/";
    Result<Url> resolved = Url::parse(page->path, origin);
    if (!resolved)
      return resolved.error();
    return resolved->href();
  }
  const Url& url = std::get<Url>(settings.url);
  if (url.scheme() == "data")
    return makeError("data URLs are not supported in this build");
  return url.href();
}

// The per-user data folder named after the identifier, created with its parents. None when the
// per-user application data folder is unknown: the engine then picks its own.
Result<std::optional<std::string>> prepareDataFolder(const MainWindowSettings& settings,
                                                     const std::string& identifier) {
  // An explicit data directory wins; otherwise the folder is <local app data>/<identifier>.
  // create_directories reports no error when the folder already exists, so repeated starts
  // succeed.
  std::optional<std::string> folder = settings.dataDirectory;
  if (!folder) {
    std::optional<std::string> base = localAppDataFolder();
    if (!base)
      return std::optional<std::string>();
    folder = (std::filesystem::path(*base) / identifier).string();
  }
  std::error_code failure;
  std::filesystem::create_directories(*folder, failure);
  if (failure)
    return makeError(failure.message());
  return folder;
}

WebResponse toWebResponse(LocalResponse response) {
  return WebResponse{response.status, std::move(response.headers), std::move(response.body)};
}

// Adapts the engine's types. The request fields are moved into a LocalRequest, and the responder
// is wrapped so the LocalResponse is converted back when it arrives, possibly on the async
// runtime's thread.
ProtocolHandler localContentProtocol(LocalContentHandler handler) {
  return [handler = std::move(handler)](WebRequest request, WebResponder responder) {
    LocalRequest local{std::move(request.method), std::move(request.uri), std::move(request.headers),
                       std::move(request.body)};
    serveLocalAsset(handler, std::move(local), [responder = std::move(responder)](LocalResponse response) {
      responder(toWebResponse(std::move(response)));
    });
  };
}

// Only http and socks5 proxies are accepted; the host and the port text are taken from the URL as
// they stand.
Result<ProxyAddress> proxyAddress(const Url& proxy) {
  if (proxy.scheme() != "http" && proxy.scheme() != "socks5")
    return runtimeError("Invalid proxy url");
  return ProxyAddress{proxy.scheme() == "http" ? ProxyKind::Http : ProxyKind::Socks5, proxy.hostname(),
                      proxy.portText()};
}

Result<WebViewAttributes> prepareWebView(const ShellHandle& shell, const MainWindowSettings& settings,
                                         const WebViewBridgeFactory& bridgeFactory) {
  // Labels must be unique among windows, and this is checked before anything is created.
  if (shell.state().windows.idOf(settings.label))
    return makeError("a webview with label `" + settings.label + "` already exists");
  Result<std::string> address = webViewAddress(settings);
  if (!address)
    return address.error();

  WebViewAttributes attributes;
  attributes.url = *address;
  attributes.userAgent = settings.userAgent;
  attributes.additionalBrowserArgs = settings.additionalBrowserArgs;
  attributes.useHttpsScheme = settings.useHttpsScheme;
  attributes.javascriptDisabled = settings.javascriptDisabled;
  attributes.zoomHotkeysEnabled = settings.zoomHotkeysEnabled;
  // The window's theme as it is now; without one of its own the window follows the system.
  if (settings.theme)
    attributes.colorScheme = *settings.theme == Theme::Dark ? ColorScheme::Dark : ColorScheme::Light;
  attributes.focus = settings.focus;

  // The window's label is passed twice, as window and web view label, since the web view carries
  // the window's label.
  WebViewBridge bridge = bridgeFactory(shell, settings.label, settings.label);
  attributes.pageScripts = std::move(bridge.pageScripts);
  Result<Url> parsed = Url::parse(*address);
  LocalContentHandler local;
  // If the resolved address cannot be parsed again, the origin is the string "null", which the
  // local protocol then sends as Access-Control-Allow-Origin.
  local.windowOrigin = parsed ? windowOrigin(*parsed, settings.useHttpsScheme) : "null";
  // The definition is copied once into a shared immutable object that every served request reads.
  local.definition = std::make_shared<const AppDefinition>(shell.definition());
  // The local protocol is always registered under "shell"; "ipc" is registered only when the
  // bridge supplies a handler.
  attributes.protocols.push_back({"shell", localContentProtocol(std::move(local))});
  if (bridge.ipcProtocol)
    attributes.protocols.push_back({"ipc", std::move(bridge.ipcProtocol)});
  attributes.onMessage = std::move(bridge.onMessage);

  // The folder is created before the web view exists; when there is one, it is recorded in the
  // shell state.
  Result<std::optional<std::string>> folder =
      prepareDataFolder(settings, shell.definition().config.identifier);
  if (!folder)
    return folder.error();
  attributes.dataFolder = *folder;
  if (*folder)
    shell.state().dataFolders.record(**folder);
  // No plug-in of this client refuses a navigation; the page-load hook shows nothing.
  attributes.navigationCheck = [](const std::string&) { return true; };
  attributes.onPageLoad = [](PageLoadKind) {};
  return attributes;
}

Result<std::shared_ptr<WebView>> attachWebView(WebEngine& engine, NativeWindowId window,
                                               const MainWindowSettings& settings,
                                               WebViewAttributes attributes) {
  // This runs inside createWebView's locked section, so a bad proxy URL fails after the context
  // entry is made, and the caller releases that entry.
  if (settings.proxyUrl) {
    Result<ProxyAddress> proxy = proxyAddress(*settings.proxyUrl);
    if (!proxy)
      return proxy.error();
    attributes.proxy = *proxy;
  }
  Result<std::shared_ptr<WebView>> webView = engine.attachWebView(window, std::move(attributes));
  if (!webView)
    return runtimeError("failed to create webview: " + webView.error().message);
  return webView;
}

Result<std::shared_ptr<WebView>> createWebView(const ShellHandle& shell, WebEngine& engine,
                                               NativeWindowId window, const MainWindowSettings& settings,
                                               WebViewAttributes attributes) {
  // Without the runtime, a dialog is shown and the context table is left untouched.
  if (!engine.runtimeFound()) {
    engine.showMissingRuntimeDialog();
    return runtimeError("Could not find the webview runtime, make sure it is installed");
  }
  EngineContextTable& contexts = *shell.state().engineContexts;
  // Copied out because attributes are moved into attachWebView, while the folder is still needed
  // for release and useOf.
  const std::optional<std::string> folder = attributes.dataFolder;
  // The table's lock is held while the web view is made.
  Result<std::shared_ptr<WebView>> made = contexts.withRecords([&](EngineContextTable::Records& records) {
    std::vector<std::string> protocols;
    for (const ProtocolRegistration& protocol : attributes.protocols)
      protocols.push_back(protocol.name);
    // The entry is made before attaching, and release undoes it when attaching fails.
    EngineContextTable::enter(records, folder, settings.label, protocols);
    return attachWebView(engine, window, settings, std::move(attributes));
  });
  if (!made) {
    contexts.release(folder, settings.label);
    return made;
  }
  // Both stay as long as the window: the shell lets go of them when it is destroyed.
  shell.state().webviews.insert(settings.label, *made,
                                contexts.useOf(folder, settings.label, automationRequested()));
  return made;
}

} // namespace

// Serves as the bridge factory for a window that needs no script bridge.
WebViewBridge noWebViewBridge(const ShellHandle&, const std::string&, const std::string&) {
  return {};
}

// Any invalid UTF-8 or any other character fails, and an empty label passes because the loop never
// runs. For example, "main-1" passes and "main window" fails at the space.
bool isValidWindowLabel(const std::string& label) {
  std::string_view rest = label;
  while (!rest.empty()) {
    Utf8Sequence sequence = readUtf8Sequence(rest);
    if (!sequence.valid)
      return false;
    char32_t c = decodeCodePoint(rest, sequence.length);
    if (!(c == '-' || c == '/' || c == ':' || c == '_' || isUnicodeAlphanumeric(c)))
      return false;
    rest.remove_prefix(sequence.length);
  }
  return true;
}

Result<NativeWindowId> createMainWindow(ShellHandle& shell, WebEngine& engine,
                                        const MainWindowSettings& settings,
                                        const WebViewBridgeFactory& bridge) {
  // The label check and preparation come first, so no native window exists when either fails.
  if (!isValidWindowLabel(settings.label))
    return runtimeError("Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
  Result<WebViewAttributes> attributes = prepareWebView(shell, settings, bridge);
  if (!attributes)
    return attributes.error();

  Result<NativeWindowId> window =
      shell.state().windowLayer.createWindow(settings, shell.definition().defaultWindowIcon);
  if (!window)
    return runtimeError("failed to create window");

  Result<std::shared_ptr<WebView>> webView =
      createWebView(shell, engine, *window, settings, std::move(*attributes));
  if (!webView) {
    // The native window is released so it does not outlive the failed web view.
    shell.state().windowLayer.releaseWindow(*window);
    return webView.error();
  }

  EventLoop& loop = shell.state().loop;
  // The runner is the shell's own: it must not keep the shell alive.
  shell.state().setPageScriptRunner(
      [weak = WeakShellHandle(shell), &loop](const std::string& label, const std::string& script) {
        // Scripts are posted to the event loop, not run on the caller's thread, and loop is
        // captured by reference, so it must outlive the runner. If the shell is gone or the label
        // is unknown by the time the task runs, the script is dropped.
        loop.post([weak, label, script] {
          std::optional<ShellHandle> shell = weak.lock();
          if (!shell)
            return;
          if (std::shared_ptr<WebView> target = shell->state().webviews.find(label))
            target->executeScript(script);
        });
      });
  return *window;
}

} // namespace palmora
