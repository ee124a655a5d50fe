#include "platform/chromium_engine.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <set>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/browser_process.h"
#include "platform/browser_profile_preferences.h"
#include "platform/browser_runtime.h"
#include "platform/browser_start_failure.h"
#include "platform/cdp_connection.h"
#include "platform/engine_document_scripts.h"
#include "platform/loop_timer.h"
#include "platform/message_channel.h"
#include "platform/output_tail.h"
#include "platform/protocol_url.h"
#include "platform/termination_signals.h"
#include "platform/x11_error_dialog.h"
#include "platform/x11_window_layer.h"
#include "support/base64.h"
#include "support/http_reason_phrase.h"

namespace palmora {

using Json = nlohmann::json;

namespace {

// How much of the browser's output is kept for its last words.
constexpr std::size_t kOutputTailBound = 16 * 1024;
// How long a browser that failed its start gets to end and finish its output.
constexpr std::chrono::milliseconds kStartFailureBound{3000};

constexpr const char* kDownloadPage = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Header values the engine takes: tab and visible ASCII only.
bool isSendableHeaderValue(const std::string& value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E))
      return false;
  }
  return true;
}

std::vector<std::uint8_t> requestBody(const Json& request) {
  std::vector<std::uint8_t> body;
  auto entries = request.find("postDataEntries");
  if (entries == request.end() || !entries->is_array())
    return body;
  for (const Json& entry : *entries) {
    if (!entry.is_object() || !entry.contains("bytes") || !entry["bytes"].is_string())
      continue;
    Result<std::vector<std::uint8_t>> bytes = decodeBase64(entry["bytes"].get<std::string>());
    if (bytes)
      body.insert(body.end(), bytes->begin(), bytes->end());
  }
  return body;
}

std::vector<HttpHeader> requestHeaders(const Json& request) {
  std::vector<HttpHeader> headers;
  auto found = request.find("headers");
  if (found == request.end() || !found->is_object())
    return headers;
  for (const auto& [name, value] : found->items()) {
    if (value.is_string())
      headers.push_back({name, value.get<std::string>()});
  }
  return headers;
}

} // namespace

// Told, on the loop's thread, each time the colour scheme the page sees has changed.
using ColorSchemeHook = std::function<void(ColorScheme scheme)>;

// One browser process with its app window; the window's page is the web view.
class ChromiumWebView final : public WebView, public std::enable_shared_from_this<ChromiumWebView> {
public:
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
  bool documentsReady_ = false; // the page's scripts are registered
  std::vector<std::pair<Json, std::string>> heldDocuments_; // the page's documents until then
};

Result<void> ChromiumWebView::start(const BrowserLaunch& launch, std::function<void(pid_t)> onProcess) {
  onStartedProcess_ = std::move(onProcess);
  // A folder another client's browser holds would hand this start over to that browser.
  if (attributes_.dataFolder) {
    if (std::optional<std::string> problem = dataFolderProblem(*attributes_.dataFolder, launch.program))
      return makeError(*problem);
    // The engine this client stands in for neither offers to save passwords nor keeps them.
    if (Result<void> prepared = turnPasswordSavingOff(*attributes_.dataFolder); !prepared)
      return prepared.error();
  }
  // A page of the web opens with the window, as in the browser alone: its first renderer is the
  // page's. Any other starts from the placeholder and is navigated to.
  const bool opensWithWindow = pageOpensWithWindow();
  BrowserLaunch withPage = launch;
  if (opensWithWindow)
    withPage.appAddress = attributes_.url;
  // Chromium keeps its crash reports below this folder, so nothing lands outside the data folder.
  Result<StartedBrowser> started =
      startBrowser(browserArguments(withPage, attributes_, userInterfaceLanguage()),
                   environmentWith("CHROME_CONFIG_HOME", attributes_.dataFolder));
  if (!started)
    return started.error();
  pid_ = started->pid;
  onStartedProcess_(pid_);
  processDescriptor_ = processDescriptor(pid_);
  output_ = std::make_unique<OutputTail>(started->outputEnd, kOutputTailBound);
  cdp_ = std::make_unique<CdpConnection>(started->writeEnd, started->readEnd);
  cdp_->setEventHandler([this](const std::string& method, const Json& params, const std::string& sessionId) {
    onEvent(method, params, sessionId);
  });

  // Commands are sent without waiting for each answer (the browser handles a session's commands
  // in order); the first error among the answers fails the start.
  std::optional<Error> failure;
  int unanswered = 0;
  auto send = [&](const std::string& method, Json params, const std::string& sessionId) {
    ++unanswered;
    cdp_->send(method, std::move(params), sessionId, [&failure, &unanswered](Result<Json> answer) {
      --unanswered;
      if (!answer && !failure)
        failure = answer.error();
    });
  };
  auto allAnswered = [&]() -> Result<void> {
    if (!cdp_->waitUntil([&] { return unanswered == 0 || failure.has_value(); }, timeout_) && !failure)
      failure = makeError(cdp_->closed() ? "the browser closed its debugging pipe"
                                         : "the browser did not answer in time");
    if (failure)
      return cdp_->closed() ? startFailure(failure->message) : *failure;
    return {};
  };

  // Every page the browser opens is attached paused: the first is the window's, the others are
  // pop-ups, closed before they load. Workers of every kind are attached too. Requests are held
  // browser-wide, whatever made them: documents (a pop-up's first request is made before its
  // page can be told anything) and every request for the shell's protocols, which would
  // otherwise reach whatever listens on the loopback address.
  Json autoAttach = {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};
  send("Target.setAutoAttach", autoAttach, "");
  Json patterns =
      Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}});
  for (const Json& pattern : fetchPatterns())
    patterns.push_back(pattern);
  send("Fetch.enable", {{"patterns", patterns}}, "");
  if (Result<void> answered = allAnswered(); !answered)
    return answered;
  if (!cdp_->waitUntil([this] { return !session_.empty(); }, timeout_))
    return cdp_->closed() ? startFailure("the browser closed its debugging pipe")
                          : makeError("the browser showed no window");

  send("Page.enable", Json::object(), session_);
  send("Runtime.enable", Json::object(), session_);
  send("Target.setAutoAttach", autoAttach, session_);
  if (!attributes_.colorScheme)
    send("Runtime.addBinding", {{"name", kColorSchemeBinding}, {"executionContextName", kGuardWorld}},
         session_);
  if (!attributes_.zoomHotkeysEnabled)
    send("Runtime.addBinding", {{"name", kZoomedBinding}, {"executionContextName", kGuardWorld}}, session_);
  setUpDocuments(attributes_,
                 [&](const std::string& method, Json params) { send(method, std::move(params), session_); });
  if (attributes_.javascriptDisabled)
    send("Emulation.setScriptExecutionDisabled", {{"value", true}}, session_);
  if (opensWithWindow)
    send("Page.addScriptToEvaluateOnNewDocument", {{"source", ""}, {"worldName", kSetUpWorld}}, session_);
  // The navigation starts at once, while the page's renderer registers the scripts; its document
  // request is held until they are all registered, so the first document runs them. Its answer
  // may wait for the document, so it is not among those awaited.
  if (!opensWithWindow && attributes_.url != "about:blank") {
    std::string url = attributes_.url;
    for (const ProtocolRegistration& protocol : attributes_.protocols)
      url = engineFormOf(url, scheme(), protocol.name);
    ownNavigationPending_ = true;
    // The page must be the window's only history entry, or the engine refuses the page's own
    // window.close(): a placeholder the window already shows is replaced, not followed. The
    // browser knows without the renderer; mostly the placeholder is still on its way, and the
    // browser's own navigation, which needs no renderer, cancels it.
    if (placeholderShown())
      cdp_->send("Runtime.evaluate", {{"expression", "location.replace(" + Json(url).dump() + ")"}},
                 session_);
    else
      cdp_->send("Page.navigate", {{"url", url}}, session_);
  }
  if (Result<void> answered = allAnswered(); !answered)
    return answered;
  documentsReady_ = true;
  for (auto& [params, sessionId] : std::exchange(heldDocuments_, {}))
    answerFromProtocol(params, sessionId);
  if (opensWithWindow)
    reloadIfAheadOfScripts();
  if (attributes_.focus && launch.headless)
    cdp_->send("Page.bringToFront", Json::object(), session_);

  loop_.watch(cdp_->readDescriptor(), [this] { onPipeReadable(); });
  watching_ = true;
  if (processDescriptor_ >= 0)
    loop_.watch(processDescriptor_, [this] { onProcessEnded(); });
  return {};
}

bool ChromiumWebView::pageOpensWithWindow() {
  const std::string& url = attributes_.url;
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return false;
  // Requests for the shell's own protocols never leave the engine: they are held from the first.
  for (const ProtocolRegistration& protocol : attributes_.protocols) {
    if (protocolFormOf(url, scheme(), protocol.name))
      return false;
  }
  // A page that must not run scripts, or may not be shown, waits for the engine to be told.
  if (attributes_.javascriptDisabled)
    return false;
  return !attributes_.navigationCheck || attributes_.navigationCheck(url);
}

void ChromiumWebView::reloadIfAheadOfScripts() {
  // The browser takes its first commands long before it has the page's document, but nothing
  // holds that document back: one that came first, or between two of the commands that set it
  // up, ran without some of the scripts, and is loaded again. A document that ran them all has
  // the world the last of them makes, which the page cannot make; one still to come shows the
  // window's first, empty document. The engine's events about the page come in order, before
  // the answer.
  cdp_->send("Runtime.evaluate", {{"expression", "location.href"}, {"returnByValue", true}}, session_,
             [this](Result<Json> answer) {
               if (!answer || gone_ || setUpDocumentSeen_ ||
                   cdpMember(cdpMember(*answer, "result"), "value") == Json("about:blank"))
                 return;
               cdp_->send("Page.reload", Json::object(), session_);
             });
}

bool ChromiumWebView::placeholderShown() {
  Result<Json> history = cdp_->call("Page.getNavigationHistory", Json::object(), session_, timeout_);
  if (!history)
    return false;
  const Json& entries = cdpMember(*history, "entries");
  const int current = history->value("currentIndex", -1);
  return entries.is_array() && current >= 0 && current < static_cast<int>(entries.size()) &&
         entries[static_cast<std::size_t>(current)].value("url", std::string()) == kAppPlaceholderUrl;
}

Error ChromiumWebView::startFailure(const std::string& seen) {
  // The browser is going or gone: how it ended and what it last wrote say why.
  BrowserStartFailure failure;
  failure.dataFolder = attributes_.dataFolder.value_or("");
  failure.seen = seen;
  if (pid_ > 0 && waitForProcessEnd(pid_, processDescriptor_, kStartFailureBound)) {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
      failure.waitStatus = status;
      pid_ = -1;
      onStartedProcess_(-1);
    }
  }
  if (output_) {
    // In slices, so that a signal asking the client to end is not left waiting.
    const auto deadline = std::chrono::steady_clock::now() + kStartFailureBound;
    while (!output_->waitForEnd(std::chrono::milliseconds(50)) && std::chrono::steady_clock::now() < deadline)
      pollTakingTerminationSignals(nullptr, 0, 0);
    failure.output = output_->text();
  }
  return makeError(describeBrowserStartFailure(failure));
}

Json ChromiumWebView::fetchPatterns() const {
  Json patterns = Json::array();
  for (const ProtocolRegistration& protocol : attributes_.protocols)
    patterns.push_back(
        {{"urlPattern", scheme() + "://" + protocol.name + ".*"}, {"requestStage", "Request"}});
  return patterns;
}

void ChromiumWebView::setUpFrameSession(const std::string& sessionId) {
  // A frame in another process: the same scripts and channel as the page, set up before it runs
  // (commands on one session are handled in order). Its requests are held browser-wide.
  cdp_->send("Runtime.enable", Json::object(), sessionId);
  cdp_->send("Page.enable", Json::object(), sessionId);
  setUpDocuments(attributes_, [&](const std::string& method, Json params) {
    cdp_->send(method, std::move(params), sessionId);
  });
  cdp_->send("Target.setAutoAttach",
             {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, sessionId);
  cdp_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
}

void ChromiumWebView::onAttached(const Json& params, const std::string& parentSession) {
  std::string sessionId = params.value("sessionId", std::string());
  const Json& info = cdpMember(params, "targetInfo");
  std::string type = info.value("type", std::string());
  std::string targetId = info.value("targetId", std::string());
  const bool devtools = info.value("url", std::string()).starts_with("devtools://");
  if (type == "page" && !devtools && parentSession.empty() && session_.empty()) {
    session_ = sessionId;
    targetId_ = targetId;
    sessions_[sessionId] = SessionKind::Main;
    cdp_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
    return;
  }
  if (type == "page" || devtools) {
    // A pop-up, or developer tools opened from the page's menu: every request of it fails, and
    // it is closed once it runs.
    sessions_[sessionId] = SessionKind::Popup;
    popupFrames_.insert(targetId);
    cdp_->send("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}, sessionId);
    cdp_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
    cdp_->send("Target.closeTarget", {{"targetId", targetId}}, "");
    return;
  }
  if (type == "iframe") {
    sessions_[sessionId] = SessionKind::Frame;
    setUpFrameSession(sessionId);
    return;
  }
  // Workers and worklets: their requests are held browser-wide like the page's.
  sessions_[sessionId] = SessionKind::Other;
  cdp_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
}

void ChromiumWebView::onEvent(const std::string& method, const Json& params, const std::string& sessionId) {
  channel_.onEvent(method, params, sessionId);
  if (method == "Target.attachedToTarget") {
    onAttached(params, sessionId);
  } else if (method == "Target.detachedFromTarget") {
    std::string detached = params.value("sessionId", std::string());
    sessions_.erase(detached);
    channel_.sessionEnded(detached);
    if (!session_.empty() && detached == session_)
      gone();
  } else if (method == "Fetch.requestPaused") {
    onRequestPaused(params, sessionId);
  } else if (method == "Runtime.executionContextCreated") {
    const Json& context = cdpMember(params, "context");
    const Json& aux = cdpMember(context, "auxData");
    if (!aux.value("isDefault", false) && sessionId == session_ &&
        context.value("name", std::string()) == kSetUpWorld && aux.value("frameId", std::string()) == targetId_)
      setUpDocumentSeen_ = true;
  } else if (method == "Page.frameAttached") {
    auto kind = sessions_.find(sessionId);
    if (kind != sessions_.end() && (kind->second == SessionKind::Main || kind->second == SessionKind::Frame))
      ownFrames_.insert(params.value("frameId", std::string()));
  } else if (method == "Page.frameNavigated") {
    const Json& frame = cdpMember(params, "frame");
    std::string id = frame.value("id", std::string());
    const std::string url = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
    if (sessionId == session_ && id == targetId_ && attributes_.onPageLoad && url != kAppPlaceholderUrl)
      attributes_.onPageLoad(PageLoadKind::Started);
  } else if (method == "Page.loadEventFired") {
    if (sessionId == session_ && attributes_.onPageLoad)
      attributes_.onPageLoad(PageLoadKind::Finished);
  } else if (method == "Runtime.bindingCalled") {
    onBindingCalled(params, sessionId);
  }
}

void ChromiumWebView::onRequestPaused(const Json& params, const std::string& sessionId) {
  std::string requestId = params.value("requestId", std::string());
  auto kind = sessions_.find(sessionId);
  const bool popup = (kind != sessions_.end() && kind->second == SessionKind::Popup) ||
                     popupFrames_.contains(params.value("frameId", std::string()));
  if (popup || (params.value("resourceType", std::string()) == "Document" && !documentAllowed(params))) {
    cdp_->send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, sessionId);
    return;
  }
  if (!documentsReady_ && params.value("resourceType", std::string()) == "Document") {
    heldDocuments_.emplace_back(params, sessionId);
    return;
  }
  answerFromProtocol(params, sessionId);
}

bool ChromiumWebView::documentAllowed(const Json& params) {
  std::string frameId = params.value("frameId", std::string());
  if (frameId != targetId_)
    return ownFrames_.contains(frameId); // anything else is a pop-up's
  std::string url = params.value("request", Json::object()).value("url", std::string());
  const bool own = std::exchange(ownNavigationPending_, false);
  // Pages cannot open files; a file in the page's place was dropped on it.
  if (url.starts_with("file:") && !own)
    return false;
  return !attributes_.navigationCheck || attributes_.navigationCheck(url);
}

void ChromiumWebView::answerFromProtocol(const Json& params, const std::string& sessionId) {
  std::string requestId = params.value("requestId", std::string());
  const Json& request = cdpMember(params, "request");
  std::string url = request.value("url", std::string());
  for (const ProtocolRegistration& protocol : attributes_.protocols) {
    std::optional<std::string> uri = protocolFormOf(url, scheme(), protocol.name);
    if (!uri)
      continue;
    WebRequest forHandler{request.value("method", std::string("GET")), *uri, requestHeaders(request),
                          requestBody(request)};
    std::weak_ptr<ChromiumWebView> self = weak_from_this();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    EventLoop* loop = &loop_;
    WebResponder responder = [self, loop, sessionId, requestId, answered](WebResponse response) {
      if (answered->exchange(true))
        return;
      auto answer = [self, sessionId, requestId, response = std::move(response)] {
        if (std::shared_ptr<ChromiumWebView> view = self.lock())
          view->fulfil(sessionId, requestId, response);
      };
      if (loop->onLoopThread())
        answer();
      else
        loop->post(std::move(answer));
    };
    protocol.handler(std::move(forHandler), std::move(responder));
    return;
  }
  cdp_->send("Fetch.continueRequest", {{"requestId", requestId}}, sessionId);
}

void ChromiumWebView::fulfil(const std::string& sessionId, const std::string& requestId,
                             const WebResponse& response) {
  if (gone_)
    return;
  Json headers = Json::array();
  for (const HttpHeader& header : response.headers) {
    if (isSendableHeaderValue(header.value))
      headers.push_back({{"name", header.name}, {"value", header.value}});
  }
  std::optional<std::string_view> phrase = canonicalReasonPhrase(response.status);
  Json answer = {{"requestId", requestId},
                 {"responseCode", response.status},
                 {"responsePhrase", std::string(phrase.value_or("OK"))},
                 {"responseHeaders", headers}};
  if (!response.body.empty())
    answer["body"] = encodeBase64(std::span<const std::uint8_t>(response.body));
  std::weak_ptr<ChromiumWebView> self = weak_from_this();
  cdp_->send("Fetch.fulfillRequest", std::move(answer), sessionId,
             [self, sessionId, requestId](Result<Json> result) {
               std::shared_ptr<ChromiumWebView> view = self.lock();
               if (result || !view || view->gone_)
                 return;
               // The engine refused the answer: a bare 400 instead.
               view->cdp_->send("Fetch.fulfillRequest",
                                {{"requestId", requestId},
                                 {"responseCode", 400},
                                 {"responsePhrase", "Bad Request"},
                                 {"responseHeaders", Json::array()}},
                                sessionId);
             });
}

void ChromiumWebView::onBindingCalled(const Json& params, const std::string& sessionId) {
  if (params.value("name", std::string()) == kColorSchemeBinding) {
    onColorSchemeReported(cdpMember(params, "payload"), sessionId);
    return;
  }
  if (params.value("name", std::string()) == kZoomedBinding) {
    if (sessionId == session_)
      undoZoom();
    return;
  }
  channel_.onBindingCalled(params, sessionId);
}

void ChromiumWebView::onColorSchemeReported(const Json& payload, const std::string& sessionId) {
  if (sessionId != session_ || !payload.is_string() || !onColorSchemeChange_)
    return;
  const ColorScheme scheme = payload == "dark" ? ColorScheme::Dark : ColorScheme::Light;
  // While a navigation replaces the document, the old one and the new may both see one change.
  if (reportedScheme_ == scheme)
    return;
  reportedScheme_ = scheme;
  onColorSchemeChange_(scheme);
}

void ChromiumWebView::undoZoom() {
  if (gone_)
    return;
  // The engine's own Ctrl+0, told by its code alone; the guard keeps it from the page.
  for (const char* type : {"rawKeyDown", "keyUp"})
    cdp_->send(
        "Input.dispatchKeyEvent",
        {{"type", type}, {"modifiers", 2}, {"windowsVirtualKeyCode", 48}, {"nativeVirtualKeyCode", 48}},
        session_);
}

void ChromiumWebView::executeScript(const std::string& script) {
  if (gone_ || session_.empty())
    return;
  cdp_->send("Runtime.evaluate", {{"expression", script}}, session_);
}

void ChromiumWebView::onPipeReadable() {
  std::shared_ptr<ChromiumWebView> keep = shared_from_this();
  if (cdp_->readAvailable())
    return;
  gone();
  loop_.unwatch(cdp_->readDescriptor());
  watching_ = false;
}

void ChromiumWebView::gone() {
  // The page is gone (closed by itself, or its browser ended): the window stays, empty. The
  // pipe is read on until the browser closes it, so the browser never blocks on it.
  gone_ = true;
}

void ChromiumWebView::onProcessEnded() {
  std::shared_ptr<ChromiumWebView> keep = shared_from_this();
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0)
    return;
  loop_.unwatch(processDescriptor_);
  ::close(processDescriptor_);
  processDescriptor_ = -1;
  pid_ = -1;
  if (cdp_ && watching_) {
    cdp_->readAvailable();
    loop_.unwatch(cdp_->readDescriptor());
    watching_ = false;
  }
  gone();
  if (!ending_) {
    if (std::string text = unexpectedBrowserEndText(status); !text.empty()) {
      std::fputs((text + "\n").c_str(), stderr);
      std::fflush(stderr);
    }
  }
  endTimer_.reset();
  if (std::function<void()> ended = std::move(onEnded_))
    ended();
}

void ChromiumWebView::endBrowser(std::chrono::milliseconds bound, std::function<void()> ended) {
  if (pid_ < 0 || processDescriptor_ < 0) {
    // Gone before the connection goes: nothing may use it after.
    gone();
    shutDown();
    ended();
    return;
  }
  ending_ = true;
  onEnded_ = std::move(ended);
  // The browser writes its profile while it closes: it is waited for, not cut short.
  if (cdp_ && !cdp_->closed())
    cdp_->send("Browser.close", Json::object(), "");
  else
    ::kill(pid_, SIGTERM);
  pid_t pid = pid_;
  endTimer_ = std::make_unique<LoopTimer>(loop_, bound, [pid] { ::kill(pid, SIGKILL); });
}

void ChromiumWebView::shutDown() {
  if (watching_ && cdp_) {
    loop_.unwatch(cdp_->readDescriptor());
    watching_ = false;
  }
  if (processDescriptor_ >= 0)
    loop_.unwatch(processDescriptor_);
  if (cdp_ && !cdp_->closed())
    cdp_->send("Browser.close", Json::object(), "");
  if (pid_ > 0) {
    endProcess(pid_, processDescriptor_, std::chrono::seconds(10));
    pid_ = -1;
  }
  // Closed only now: the browser takes a closed pipe as an order to go at once.
  cdp_.reset();
  if (processDescriptor_ >= 0) {
    ::close(processDescriptor_);
    processDescriptor_ = -1;
  }
  endTimer_.reset();
}

ChromiumEngine::ChromiumEngine(EventLoop& loop, ChromiumOptions options)
    : loop_(loop), events_(loop), options_(std::move(options)) {
  // The one probe: no process is run, so the start-up does not wait for one.
  if (options_.program) {
    const std::string_view only[] = {*options_.program};
    program_ = findBrowserProgram(std::nullopt, only);
  } else {
    program_ = findInstalledBrowser();
  }
  if (!options_.headless) {
    windows_ = std::make_unique<X11WindowLayer>(loop_);
    windows_->setEventSink([this](const WindowEvent& event) {
      if (event.kind == WindowEventKind::Destroyed) {
        std::lock_guard lock(lock_);
        records_.erase(event.window);
      }
      events_.deliver(event);
    });
  }
}

ChromiumEngine::~ChromiumEngine() {
  std::map<NativeWindowId, Window> records;
  {
    std::lock_guard lock(lock_);
    records.swap(records_);
  }
  records.clear(); // each web view ends its browser
  windows_.reset();
}

void ChromiumEngine::setEventSink(WindowEventSink sink) {
  events_.setSink(std::move(sink));
}

Result<NativeWindowId> ChromiumEngine::createWindow(const MainWindowSettings& settings,
                                                    const std::optional<RgbaImage>& icon) {
  Window record;
  record.width = static_cast<int>(std::lround(settings.width));
  record.height = static_cast<int>(std::lround(settings.height));
  NativeWindowId id = 0;
  if (windows_) {
    Result<NativeWindowId> created = windows_->createWindow(settings, icon);
    if (!created)
      return created.error();
    id = *created;
  }
  std::lock_guard lock(lock_);
  if (!windows_)
    id = nextHeadlessId_++;
  records_[id] = record;
  return id;
}

Result<std::shared_ptr<WebView>> ChromiumEngine::attachWebView(NativeWindowId id, WebViewAttributes attributes) {
  Window window;
  {
    std::lock_guard lock(lock_);
    auto found = records_.find(id);
    if (found == records_.end() || found->second.releasing)
      return makeError("WebView2 error: the window does not exist");
    window = found->second;
  }
  if (!program_)
    return makeError("WebView2 error: no browser engine is installed");
  BrowserLaunch launch{*program_, options_.headless, ::geteuid() == 0, std::nullopt};
  HostedBrowserWindow hosted{"", window.width, window.height};
  if (windows_) {
    // A class of its own per browser: the window taken in is this browser's, whatever else runs.
    hosted.windowClass = "PalmoraEngine" + std::to_string(::getpid()) + "_" + std::to_string(id);
    if (std::optional<ClientArea> area = windows_->clientArea(id)) {
      hosted.width = static_cast<int>(std::lround(area->width / area->scale));
      hosted.height = static_cast<int>(std::lround(area->height / area->scale));
    }
    windows_->adoptWindowOfClass(id, hosted.windowClass);
  }
  launch.hostedWindow = hosted;
  auto reportTheme = [this, id](ColorScheme scheme) {
    WindowEvent event = windowEvent(id, WindowEventKind::ThemeChanged);
    event.theme = colorSchemeName(scheme);
    events_.deliver(std::move(event));
  };
  auto webView = std::make_shared<ChromiumWebView>(loop_, std::move(attributes), options_.timeout, reportTheme);
  // Known from the moment it runs, so that a client asked to end during the start ends it too.
  auto recordBrowser = [this, id](pid_t pid) {
    std::lock_guard lock(lock_);
    if (auto found = records_.find(id); found != records_.end())
      found->second.browser = pid;
  };
  Result<void> started = makeError("the browser answered with a message that could not be read");
  try {
    started = webView->start(launch, recordBrowser);
  } catch (const Json::exception&) {
  }
  if (!started) {
    webView.reset(); // ends the browser
    recordBrowser(-1);
    return makeError("WebView2 error: " + started.error().message);
  }
  std::lock_guard lock(lock_);
  records_[id].webView = webView;
  records_[id].browser = webView->process();
  return std::shared_ptr<WebView>(webView);
}

void ChromiumEngine::releaseWindow(NativeWindowId id) {
  std::shared_ptr<ChromiumWebView> webView;
  {
    std::lock_guard lock(lock_);
    auto found = records_.find(id);
    if (found == records_.end() || found->second.releasing)
      return;
    found->second.releasing = true;
    webView = found->second.webView;
  }
  if (!webView) {
    finishRelease(id);
    return;
  }
  // The window leaves the screen at once, as a closed window does, but goes only once its
  // browser has ended: nothing the page stored is lost.
  if (windows_)
    windows_->hideWindow(id);
  webView->endBrowser(options_.closeBound, [this, id] { loop_.post([this, id] { finishRelease(id); }); });
}

void ChromiumEngine::finishRelease(NativeWindowId id) {
  std::shared_ptr<ChromiumWebView> webView;
  {
    std::lock_guard lock(lock_);
    auto found = records_.find(id);
    if (found == records_.end())
      return;
    webView = std::move(found->second.webView);
    found->second.browser = -1;
    if (!windows_)
      records_.erase(found);
  }
  webView.reset();
  if (windows_)
    windows_->releaseWindow(id); // reports the window destroyed
  else
    events_.deliver(windowEvent(id, WindowEventKind::Destroyed));
}

void ChromiumEngine::hideWindow(NativeWindowId id) {
  if (windows_)
    windows_->hideWindow(id);
}

void ChromiumEngine::showWindow(NativeWindowId id) {
  if (windows_)
    windows_->showWindow(id);
}

void ChromiumEngine::endBeforeProcessExit(std::chrono::milliseconds bound) {
  // Any thread: the browsers are told to end as a desktop session would tell them, which lets
  // them write their profiles, and are waited for together.
  std::vector<pid_t> browsers;
  {
    std::lock_guard lock(lock_);
    for (const auto& [id, record] : records_) {
      if (record.browser > 0)
        browsers.push_back(record.browser);
    }
  }
  std::vector<int> descriptors;
  for (pid_t pid : browsers) {
    descriptors.push_back(processDescriptor(pid));
    ::kill(pid, SIGTERM);
  }
  auto deadline = std::chrono::steady_clock::now() + bound;
  for (std::size_t i = 0; i < browsers.size(); ++i) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!waitForProcessEnd(browsers[i], descriptors[i], std::max(left, std::chrono::milliseconds(0))))
      ::kill(browsers[i], SIGKILL);
    if (descriptors[i] >= 0)
      ::close(descriptors[i]);
  }
}

pid_t ChromiumEngine::browserProcess(NativeWindowId id) const {
  std::lock_guard lock(lock_);
  auto found = records_.find(id);
  return found == records_.end() ? -1 : found->second.browser;
}

std::string missingRuntimeText() {
  return std::string(
             "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ") +
         kDownloadPage +
         "\n\nYou may have it installed on another user account, but it is not available for this one.\n";
}

void ChromiumEngine::showMissingRuntimeDialog() {
  if (windows_) {
    std::vector<DialogSpan> content{
        {"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ", ""},
        {kDownloadPage, kDownloadPage},
        {"\n\nYou may have it installed on another user account, but it is not available for this one.\n", ""}};
    if (showErrorDialog("Error", content, openInUsersBrowser))
      return;
  }
  // No display to show it on: the text goes where the user can still read it.
  std::fputs("Error\n", stderr);
  std::fputs(missingRuntimeText().c_str(), stderr);
  std::fflush(stderr);
}

} // namespace palmora
