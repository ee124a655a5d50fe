#pragma once
// A web engine without pages, for tests: it keeps what each web view was created with, records
// the scripts run in it, and lets a test play the page's side (protocol requests, messages).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_view.h"

namespace palmora {

class FakeWebView final : public WebView {
public:
  explicit FakeWebView(WebViewAttributes attributes) : attributes_(std::move(attributes)) {}

  void executeScript(const std::string& script) override;

  const WebViewAttributes& attributes() const { return attributes_; }
  std::vector<std::string> executedScripts() const;

  // Plays a request of the page: hands it to the protocol whose name the URL's host starts with
  // (http://<name>.<rest>), in the protocol's form. False when no protocol takes it.
  bool request(std::string method, const std::string& engineUrl, std::vector<HttpHeader> headers,
               std::vector<std::uint8_t> body, WebResponder responder) const;

  // Plays a message posted by the document at `sourceUrl`.
  void postMessage(const std::string& sourceUrl, const std::string& message) const;

private:
  WebViewAttributes attributes_;
  mutable std::mutex lock_;
  std::vector<std::string> executed_;
};

class FakeWebEngine final : public WebEngine {
public:
  bool runtimeFound() const override { return runtimeFound_; }
  void showMissingRuntimeDialog() override { ++dialogsShown_; }
  Result<std::shared_ptr<WebView>> attachWebView(NativeWindowId window,
                                                 WebViewAttributes attributes) override;

  void setRuntimeFound(bool found) { runtimeFound_ = found; }
  void failNextAttach(Error error) { nextFailure_ = std::move(error); }
  int dialogsShown() const { return dialogsShown_; }
  std::shared_ptr<FakeWebView> webViewIn(NativeWindowId window) const;

private:
  bool runtimeFound_ = true;
  int dialogsShown_ = 0;
  std::optional<Error> nextFailure_;
  std::map<NativeWindowId, std::shared_ptr<FakeWebView>> webViews_;
};

} // namespace palmora
