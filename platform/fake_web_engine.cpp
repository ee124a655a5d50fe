/*
 * Test doubles for the web engine: FakeWebEngine hands out FakeWebViews and keeps the latest one
 * of each window, and a FakeWebView keeps its attributes and plays the page's side by calling the
 * handlers in them directly. Only the list of executed scripts is guarded by a lock.
 */
#include "platform/fake_web_engine.h"

#include "platform/protocol_url.h"

namespace palmora {

void FakeWebView::executeScript(const std::string& script) {
  std::lock_guard lock(lock_);
  executed_.push_back(script);
}

std::vector<std::string> FakeWebView::executedScripts() const {
  std::lock_guard lock(lock_);
  return executed_;
}

bool FakeWebView::request(std::string method, const std::string& engineUrl, std::vector<HttpHeader> headers,
                          std::vector<std::uint8_t> body, WebResponder responder) const {
  // Protocols are tried in the order registered; the first one that has a form of the URL takes
  // the request, so the moved arguments are used only once.
  for (const ProtocolRegistration& protocol : attributes_.protocols) {
    std::optional<std::string> uri =
        protocolFormOf(engineUrl, attributes_.useHttpsScheme ? "https" : "http", protocol.name);
    if (!uri)
      continue;
    protocol.handler(WebRequest{std::move(method), *uri, std::move(headers), std::move(body)},
                     std::move(responder));
    return true;
  }
  return false;
}

void FakeWebView::postMessage(const std::string& sourceUrl, const std::string& message) const {
  // Without an onMessage handler the message is dropped.
  if (attributes_.onMessage)
    attributes_.onMessage(sourceUrl, message);
}

Result<std::shared_ptr<WebView>> FakeWebEngine::attachWebView(NativeWindowId window,
                                                              WebViewAttributes attributes) {
  // A queued failure serves exactly one attach, then is cleared; no web view is made for it.
  if (nextFailure_) {
    Error failure = std::move(*nextFailure_);
    nextFailure_.reset();
    return failure;
  }
  auto webView = std::make_shared<FakeWebView>(std::move(attributes));
  // A second attach to the same window replaces the view webViewIn returns.
  webViews_[window] = webView;
  return std::shared_ptr<WebView>(webView);
}

std::shared_ptr<FakeWebView> FakeWebEngine::webViewIn(NativeWindowId window) const {
  auto found = webViews_.find(window);
  return found == webViews_.end() ? nullptr : found->second;
}

} // namespace palmora
