#pragma once
// The web view of the Chromium engine: one browser process with its app window, driven over the
// debugging pipe. Internal to the engine; its members are defined by concern:
// chromium_web_view.cpp (start and the browser's life) and chromium_page_sessions.cpp (the
// sessions the browser attaches, their events, and the requests held for the shell).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/browser_command_line.h"
#include "platform/cdp_connection.h"
#include "platform/event_loop.h"
#include "platform/loop_timer.h"
#include "platform/message_channel.h"
#include "platform/output_tail.h"
#include "platform/web_view.h"

namespace palmora {

// Told, on the loop's thread, each time the colour scheme the page sees has changed.
using ColorSchemeHook = std::function<void(ColorScheme scheme)>;

// One browser process with its app window; the window's page is the web view.
class ChromiumWebView final : public WebView, public std::enable_shared_from_this<ChromiumWebView> {
public:
  using Json = nlohmann::json;

  ChromiumWebView(EventLoop& loop, WebViewAttributes attributes, std::chrono::milliseconds timeout,
                  ColorSchemeHook onColorSchemeChange)
      : loop_(loop), attributes_(std::move(attributes)), timeout_(timeout),
        onColorSchemeChange_(std::move(onColorSchemeChange)) {}

  ~ChromiumWebView() override { shutDown(); }

  // `onProcess` learns the browser's process as soon as it runs, while the start goes on, and
  // -1 should the failed start reap it.
  Result<void> start(const BrowserLaunch& launch, std::function<void(pid_t)> onProcess);
  void executeScript(const std::string& script) override;
  // Asks the browser to close and calls `ended` on the loop's thread once its process has
  // ended; after `bound` it is killed.
  void endBrowser(std::chrono::milliseconds bound, std::function<void()> ended);
  pid_t process() const { return pid_; }

private:
  enum class SessionKind { Main, Frame, Popup, Other };

  std::string scheme() const { return attributes_.useHttpsScheme ? "https" : "http"; }
  Json fetchPatterns() const;
  Error startFailure(const std::string& seen);
  bool pageOpensWithWindow();
  void reloadIfAheadOfScripts();
  bool placeholderShown();
  void setUpFrameSession(const std::string& sessionId);
  void onEvent(const std::string& method, const Json& params, const std::string& sessionId);
  void onAttached(const Json& params, const std::string& parentSession);
  void onRequestPaused(const Json& params, const std::string& sessionId);
  bool documentAllowed(const Json& params);
  void answerFromProtocol(const Json& params, const std::string& sessionId);
  void fulfil(const std::string& sessionId, const std::string& requestId, const WebResponse& response);
  void onBindingCalled(const Json& params, const std::string& sessionId);
  void onColorSchemeReported(const Json& payload, const std::string& sessionId);
  void undoZoom();
  void onPipeReadable();
  void onProcessEnded();
  void gone();
  void shutDown();

  EventLoop& loop_;
  WebViewAttributes attributes_;
  std::chrono::milliseconds timeout_;
  ColorSchemeHook onColorSchemeChange_;
  std::optional<ColorScheme> reportedScheme_;
  pid_t pid_ = -1;
  std::function<void(pid_t)> onStartedProcess_ = [](pid_t) {};
  int processDescriptor_ = -1;
  std::unique_ptr<CdpConnection> cdp_;
  std::unique_ptr<OutputTail> output_;
  bool watching_ = false;
  bool gone_ = false;
  bool ending_ = false;
  std::function<void()> onEnded_;
  std::unique_ptr<LoopTimer> endTimer_;
  std::string targetId_;
  std::string session_;
  std::map<std::string, SessionKind> sessions_;
  MessageChannel channel_{attributes_.onMessage};
  std::set<std::string> ownFrames_; // the child frames of the web view's page
  std::set<std::string> popupFrames_;
  bool ownNavigationPending_ = false; // the first navigation, which the web view itself started
  bool setUpDocumentSeen_ = false;    // a document of the page ran every script of the engine
  bool documentsReady_ = false;       // the page's scripts are registered
  std::vector<std::pair<Json, std::string>> heldDocuments_; // the page's documents until then
};

} // namespace palmora
