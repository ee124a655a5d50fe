#include "platform/chromium_engine.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/cdp_connection.h"
#include "platform/protocol_url.h"
#include "support/base64.h"
#include "support/http_reason_phrase.h"

namespace palmora {

using Json = nlohmann::json;

namespace {

// The binding the message channel posts through; the shim below hides it from the page.
constexpr const char* kMessageBinding = "__palmoraWebMessage";

constexpr const char* kMessageChannelShim = R"((() => {
  const post = globalThis.__palmoraWebMessage;
  if (typeof post !== 'function') return;
  delete globalThis.__palmoraWebMessage;
  const webview = Object.freeze({
    postMessage(message) { if (typeof message === 'string') post(message); },
  });
  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview });
})();)";

// The page's own name for the message channel, the first script of every document.
constexpr const char* kIpcScript =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s => "
    "window.chrome.webview.postMessage(s) }) });";

constexpr const char* kDownloadPage = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Starts `arguments` with the pipe's ends as descriptors 3 (commands in) and 4 (messages out).
Result<pid_t> startBrowser(const std::vector<std::string>& arguments, int& writeEnd, int& readEnd) {
  int toBrowser[2];
  int fromBrowser[2];
  if (::pipe2(toBrowser, O_CLOEXEC) != 0)
    return makeError("the debugging pipe could not be made");
  if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
    ::close(toBrowser[0]);
    ::close(toBrowser[1]);
    return makeError("the debugging pipe could not be made");
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // The browser must not outlive the process that drives it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(127);
    int in = ::fcntl(toBrowser[0], F_DUPFD, 10);
    int out = ::fcntl(fromBrowser[1], F_DUPFD, 10);
    if (in < 0 || out < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0)
      ::_exit(127);
    int quiet = ::open("/dev/null", O_RDWR);
    if (quiet >= 0) {
      ::dup2(quiet, 0);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
    }
    ::close_range(5, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(toBrowser[0]);
  ::close(fromBrowser[1]);
  if (pid < 0) {
    ::close(toBrowser[1]);
    ::close(fromBrowser[0]);
    return makeError("the browser process could not be started");
  }
  writeEnd = toBrowser[1];
  readEnd = fromBrowser[0];
  return pid;
}

// Waits at most `timeout` for `pid` to end; kills it when it does not.
void endProcess(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool probeBrowser(const std::string& program) {
  if (::access(program.c_str(), X_OK) != 0)
    return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    int quiet = ::open("/dev/null", O_RDWR);
    if (quiet >= 0) {
      ::dup2(quiet, 0);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
    }
    ::execl(program.c_str(), program.c_str(), "--version", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0)
    return false;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

// One browser process with its app window; the window's page is the web view.
class ChromiumWebView final : public WebView, public std::enable_shared_from_this<ChromiumWebView> {
public:
  ChromiumWebView(EventLoop& loop, WebViewAttributes attributes, std::chrono::milliseconds timeout)
      : loop_(loop), attributes_(std::move(attributes)), timeout_(timeout) {}

  ~ChromiumWebView() override { shutDown(); }

  Result<void> start(const BrowserLaunch& launch, const std::string& title, int width, int height,
                     std::function<void()> onGone);
  void executeScript(const std::string& script) override;
  void close();
  void minimise();
  pid_t process() const { return pid_; }

private:
  enum class SessionKind { Main, Frame, Popup, Other };

  Result<Json> call(const std::string& method, Json params, const std::string& sessionId) {
    return cdp_->call(method, std::move(params), sessionId, timeout_);
  }
  Result<void> fitWindow(int width, int height);
  std::string scheme() const { return attributes_.useHttpsScheme ? "https" : "http"; }
  Json fetchPatterns() const;
  void setUpFrameSession(const std::string& sessionId);
  void onEvent(const std::string& method, const Json& params, const std::string& sessionId);
  void onAttached(const Json& params, const std::string& parentSession);
  void onRequestPaused(const Json& params, const std::string& sessionId);
  void onDocumentPaused(const Json& params);
  void fulfil(const std::string& sessionId, const std::string& requestId, const WebResponse& response);
  void onBindingCalled(const Json& params, const std::string& sessionId);
  void onPipeReadable();
  void gone();
  void shutDown();

  EventLoop& loop_;
  WebViewAttributes attributes_;
  std::chrono::milliseconds timeout_;
  pid_t pid_ = -1;
  std::unique_ptr<CdpConnection> cdp_;
  bool watching_ = false;
  bool gone_ = false;
  std::function<void()> onGone_;
  std::string targetId_;
  std::string session_;
  int windowId_ = -1;
  std::map<std::string, SessionKind> sessions_;
  std::map<std::pair<std::string, int>, std::string> contextFrames_; // (session, context) -> frame
  std::map<std::string, std::string> frameUrls_;
  std::set<std::string> ownFrames_; // the child frames of the web view's page
};

Result<void> ChromiumWebView::start(const BrowserLaunch& launch, const std::string& title, int width,
                                    int height, std::function<void()> onGone) {
  onGone_ = std::move(onGone);
  int writeEnd = -1;
  int readEnd = -1;
  Result<pid_t> pid =
      startBrowser(browserArguments(launch, attributes_, userInterfaceLanguage()), writeEnd, readEnd);
  if (!pid)
    return pid.error();
  pid_ = *pid;
  cdp_ = std::make_unique<CdpConnection>(writeEnd, readEnd);
  cdp_->setEventHandler([this](const std::string& method, const Json& params, const std::string& sessionId) {
    onEvent(method, params, sessionId);
  });

  // Every page the browser opens is attached paused: the first is the window's, the others are
  // pop-ups, closed before they load.
  Json autoAttach = {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};
  if (Result<Json> attached = call("Target.setAutoAttach", autoAttach, ""); !attached)
    return attached.error();
  if (!cdp_->waitUntil([this] { return !session_.empty(); }, timeout_))
    return makeError("the browser showed no window");
  // Documents are held browser-wide: a pop-up's first request is made before its page can be
  // told anything.
  Json documents =
      Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}});
  if (Result<Json> fetch = call("Fetch.enable", {{"patterns", documents}}, ""); !fetch)
    return fetch.error();

  // The window may open on the engine's own start page, which keeps loading: an empty document
  // stays put while the window is sized.
  if (Result<Json> blank = call("Page.navigate", {{"url", "about:blank"}}, session_); !blank)
    return blank.error();
  Result<Json> window = call("Browser.getWindowForTarget", {{"targetId", targetId_}}, "");
  if (!window)
    return window.error();
  windowId_ = window->value("windowId", -1);
  if (Result<void> fitted = fitWindow(width, height); !fitted)
    return fitted;
  // The app window is titled by its document: give the empty page the window's title.
  cdp_->send("Runtime.evaluate", {{"expression", "document.title = " + Json(title).dump()}}, session_);

  for (const char* domain : {"Page.enable", "Runtime.enable"}) {
    if (Result<Json> enabled = call(domain, Json::object(), session_); !enabled)
      return enabled.error();
  }
  if (Result<Json> attached = call("Target.setAutoAttach", autoAttach, session_); !attached)
    return attached.error();
  if (Result<Json> fetch = call("Fetch.enable", {{"patterns", fetchPatterns()}}, session_); !fetch)
    return fetch.error();
  if (Result<Json> bound = call("Runtime.addBinding", {{"name", kMessageBinding}}, session_); !bound)
    return bound.error();
  std::vector<std::string> scripts{kMessageChannelShim, kIpcScript};
  for (const PageScript& script : attributes_.pageScripts)
    scripts.push_back(script.script);
  for (const std::string& script : scripts) {
    Result<Json> added = call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session_);
    if (!added)
      return added.error();
  }
  if (attributes_.javascriptDisabled)
    cdp_->send("Emulation.setScriptExecutionDisabled", {{"value", true}}, session_);

  loop_.watch(cdp_->readDescriptor(), [this] { onPipeReadable(); });
  watching_ = true;

  if (attributes_.url != "about:blank") {
    std::string url = attributes_.url;
    for (const ProtocolRegistration& protocol : attributes_.protocols)
      url = engineFormOf(url, scheme(), protocol.name);
    cdp_->send("Page.navigate", {{"url", url}}, session_);
  }
  if (attributes_.focus)
    cdp_->send("Page.bringToFront", Json::object(), session_);
  return {};
}

Result<void> ChromiumWebView::fitWindow(int width, int height) {
  // The window's frame is the engine's business: adjust the outer size until the page's
  // viewport has exactly the asked size. Each size is read once the page has seen the resize
  // (or has waited a second for one that does not come).
  constexpr const char* kArmResize =
      "window.__palmoraResized = new Promise(done => { addEventListener('resize', done, { once: true }); "
      "setTimeout(done, 1000); }); 0";
  constexpr const char* kReadSize =
      "window.__palmoraResized.then(() => new Promise(done => requestAnimationFrame(() => "
      "done([innerWidth, innerHeight]))))";
  int outerWidth = width;
  int outerHeight = height;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (Result<Json> armed = call("Runtime.evaluate", {{"expression", kArmResize}}, session_); !armed)
      return armed.error();
    Json bounds = {{"windowId", windowId_}, {"bounds", {{"width", outerWidth}, {"height", outerHeight}}}};
    if (Result<Json> set = call("Browser.setWindowBounds", bounds, ""); !set)
      return set.error();
    Result<Json> measured =
        call("Runtime.evaluate", {{"expression", kReadSize}, {"returnByValue", true}, {"awaitPromise", true}},
             session_);
    if (!measured)
      return measured.error();
    Json size = Json::array();
    if (const Json& answer = *measured; answer.contains("result") && answer["result"].is_object())
      size = answer["result"].value("value", Json::array());
    if (!size.is_array() || size.size() != 2 || !size[0].is_number() || !size[1].is_number())
      continue; // the document changed under the measurement: measure again
    int innerWidth = size[0].get<int>();
    int innerHeight = size[1].get<int>();
    if (innerWidth == width && innerHeight == height)
      return {};
    outerWidth += width - innerWidth;
    outerHeight += height - innerHeight;
  }
  return {};
}

Json ChromiumWebView::fetchPatterns() const {
  Json patterns = Json::array();
  for (const ProtocolRegistration& protocol : attributes_.protocols)
    patterns.push_back(
        {{"urlPattern", scheme() + "://" + protocol.name + ".*"}, {"requestStage", "Request"}});
  return patterns;
}

void ChromiumWebView::setUpFrameSession(const std::string& sessionId) {
  // A frame in another process: the same scripts, channel and protocols as the page, set up
  // before it runs (commands on one session are handled in order).
  cdp_->send("Runtime.enable", Json::object(), sessionId);
  cdp_->send("Page.enable", Json::object(), sessionId);
  cdp_->send("Runtime.addBinding", {{"name", kMessageBinding}}, sessionId);
  cdp_->send("Page.addScriptToEvaluateOnNewDocument", {{"source", kMessageChannelShim}}, sessionId);
  cdp_->send("Page.addScriptToEvaluateOnNewDocument", {{"source", kIpcScript}}, sessionId);
  for (const PageScript& script : attributes_.pageScripts)
    cdp_->send("Page.addScriptToEvaluateOnNewDocument", {{"source", script.script}}, sessionId);
  cdp_->send("Fetch.enable", {{"patterns", fetchPatterns()}}, sessionId);
  cdp_->send("Target.setAutoAttach",
             {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, sessionId);
  cdp_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
}

void ChromiumWebView::onAttached(const Json& params, const std::string& parentSession) {
  std::string sessionId = params.value("sessionId", std::string());
  Json info = params.value("targetInfo", Json::object());
  std::string type = info.value("type", std::string());
  if (type == "page" && parentSession.empty() && session_.empty()) {
    session_ = sessionId;
    targetId_ = info.value("targetId", std::string());
    sessions_[sessionId] = SessionKind::Main;
    cdp_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
    return;
  }
  if (type == "page") {
    // A pop-up: every request of it fails, and it is closed once it runs.
    sessions_[sessionId] = SessionKind::Popup;
    cdp_->send("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}, sessionId);
    cdp_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
    cdp_->send("Target.closeTarget", {{"targetId", info.value("targetId", std::string())}}, "");
    return;
  }
  if (type == "iframe") {
    sessions_[sessionId] = SessionKind::Frame;
    setUpFrameSession(sessionId);
    return;
  }
  sessions_[sessionId] = SessionKind::Other;
  cdp_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
}

void ChromiumWebView::onEvent(const std::string& method, const Json& params, const std::string& sessionId) {
  if (method == "Target.attachedToTarget") {
    onAttached(params, sessionId);
  } else if (method == "Target.detachedFromTarget") {
    std::string detached = params.value("sessionId", std::string());
    sessions_.erase(detached);
    if (!session_.empty() && detached == session_)
      gone();
  } else if (method == "Fetch.requestPaused") {
    onRequestPaused(params, sessionId);
  } else if (method == "Runtime.executionContextCreated") {
    Json context = params.value("context", Json::object());
    Json aux = context.value("auxData", Json::object());
    if (aux.value("isDefault", false))
      contextFrames_[{sessionId, context.value("id", 0)}] = aux.value("frameId", std::string());
  } else if (method == "Runtime.executionContextDestroyed") {
    contextFrames_.erase({sessionId, params.value("executionContextId", 0)});
  } else if (method == "Page.frameAttached") {
    auto kind = sessions_.find(sessionId);
    if (kind != sessions_.end() && (kind->second == SessionKind::Main || kind->second == SessionKind::Frame))
      ownFrames_.insert(params.value("frameId", std::string()));
  } else if (method == "Page.frameNavigated") {
    Json frame = params.value("frame", Json::object());
    std::string id = frame.value("id", std::string());
    frameUrls_[id] = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
    if (sessionId == session_ && id == targetId_ && attributes_.onPageLoad)
      attributes_.onPageLoad(PageLoadKind::Started);
  } else if (method == "Page.navigatedWithinDocument") {
    frameUrls_[params.value("frameId", std::string())] = params.value("url", std::string());
  } else if (method == "Page.loadEventFired") {
    if (sessionId == session_ && attributes_.onPageLoad)
      attributes_.onPageLoad(PageLoadKind::Finished);
  } else if (method == "Runtime.bindingCalled") {
    onBindingCalled(params, sessionId);
  }
}

void ChromiumWebView::onRequestPaused(const Json& params, const std::string& sessionId) {
  std::string requestId = params.value("requestId", std::string());
  if (sessionId.empty()) {
    onDocumentPaused(params);
    return;
  }
  auto kind = sessions_.find(sessionId);
  if (kind != sessions_.end() && kind->second == SessionKind::Popup) {
    cdp_->send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, sessionId);
    return;
  }
  Json request = params.value("request", Json::object());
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

void ChromiumWebView::onDocumentPaused(const Json& params) {
  std::string requestId = params.value("requestId", std::string());
  std::string frameId = params.value("frameId", std::string());
  std::string url = params.value("request", Json::object()).value("url", std::string());
  bool allowed = true;
  if (frameId == targetId_)
    allowed = !attributes_.navigationCheck || attributes_.navigationCheck(url);
  else
    allowed = ownFrames_.contains(frameId); // anything else is a pop-up's
  if (allowed)
    cdp_->send("Fetch.continueRequest", {{"requestId", requestId}}, "");
  else
    cdp_->send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, "");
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
  if (params.value("name", std::string()) != kMessageBinding || !attributes_.onMessage)
    return;
  const Json& payload = params.value("payload", Json());
  if (!payload.is_string())
    return;
  // The sender is the document of the calling context, as the engine knows it.
  auto frame = contextFrames_.find({sessionId, params.value("executionContextId", 0)});
  if (frame == contextFrames_.end())
    return;
  auto url = frameUrls_.find(frame->second);
  if (url == frameUrls_.end())
    return;
  attributes_.onMessage(url->second, payload.get<std::string>());
}

void ChromiumWebView::executeScript(const std::string& script) {
  if (gone_ || session_.empty())
    return;
  cdp_->send("Runtime.evaluate", {{"expression", script}}, session_);
}

void ChromiumWebView::onPipeReadable() {
  std::shared_ptr<ChromiumWebView> keep = shared_from_this();
  if (!cdp_->readAvailable())
    gone();
}

void ChromiumWebView::gone() {
  if (gone_)
    return;
  gone_ = true;
  if (watching_) {
    loop_.unwatch(cdp_->readDescriptor());
    watching_ = false;
  }
  if (onGone_)
    onGone_();
}

void ChromiumWebView::close() {
  if (!gone_ && cdp_)
    cdp_->send("Browser.close", Json::object(), "");
}

void ChromiumWebView::minimise() {
  if (gone_ || windowId_ < 0)
    return;
  cdp_->send("Browser.setWindowBounds", {{"windowId", windowId_}, {"bounds", {{"windowState", "minimized"}}}},
             "");
}

void ChromiumWebView::shutDown() {
  if (watching_ && cdp_) {
    loop_.unwatch(cdp_->readDescriptor());
    watching_ = false;
  }
  if (cdp_ && !cdp_->closed())
    cdp_->send("Browser.close", Json::object(), "");
  // Closing our ends of the pipe also tells the browser to go.
  cdp_.reset();
  if (pid_ > 0) {
    endProcess(pid_, std::chrono::seconds(5));
    pid_ = -1;
  }
}

bool ChromiumOptions::detectHeadless() {
  const char* display = std::getenv("DISPLAY");
  return !display || !*display;
}

ChromiumEngine::ChromiumEngine(EventLoop& loop, ChromiumOptions options)
    : loop_(loop), events_(loop), options_(std::move(options)),
      runtimeFound_(probeBrowser(options_.program)) {}

ChromiumEngine::~ChromiumEngine() {
  std::map<NativeWindowId, Window> windows;
  {
    std::lock_guard lock(lock_);
    windows.swap(windows_);
  }
  windows.clear();
}

void ChromiumEngine::setEventSink(WindowEventSink sink) {
  events_.setSink(std::move(sink));
}

Result<NativeWindowId> ChromiumEngine::createWindow(const MainWindowSettings& settings) {
  // The browser shows the window once it has a web view: the record comes first.
  std::lock_guard lock(lock_);
  NativeWindowId id = nextId_++;
  Window& window = windows_[id];
  window.title = settings.title;
  window.width = static_cast<int>(std::lround(settings.width));
  window.height = static_cast<int>(std::lround(settings.height));
  return id;
}

Result<std::shared_ptr<WebView>> ChromiumEngine::attachWebView(NativeWindowId id,
                                                               WebViewAttributes attributes) {
  Window window;
  {
    std::lock_guard lock(lock_);
    auto found = windows_.find(id);
    if (found == windows_.end() || found->second.destroyed)
      return makeError("WebView2 error: the window does not exist");
    window = found->second;
  }
  auto webView = std::make_shared<ChromiumWebView>(loop_, std::move(attributes), options_.timeout);
  BrowserLaunch launch{options_.program, options_.headless, ::geteuid() == 0};
  Result<void> started = makeError("the browser answered with a message that could not be read");
  try {
    started =
        webView->start(launch, window.title, window.width, window.height, [this, id] { windowGone(id); });
  } catch (const Json::exception&) {
  }
  if (!started)
    return makeError("WebView2 error: " + started.error().message);
  std::lock_guard lock(lock_);
  windows_[id].webView = webView;
  return std::shared_ptr<WebView>(webView);
}

void ChromiumEngine::releaseWindow(NativeWindowId id) {
  std::shared_ptr<ChromiumWebView> webView;
  {
    std::lock_guard lock(lock_);
    auto found = windows_.find(id);
    if (found == windows_.end() || found->second.destroyed)
      return;
    webView = found->second.webView;
  }
  if (webView)
    webView->close(); // the window is reported destroyed when its browser has gone
  else
    windowGone(id);
}

void ChromiumEngine::hideWindow(NativeWindowId id) {
  std::shared_ptr<ChromiumWebView> webView;
  {
    std::lock_guard lock(lock_);
    auto found = windows_.find(id);
    if (found != windows_.end())
      webView = found->second.webView;
  }
  // The engine's window cannot be hidden: it is minimised instead.
  if (webView)
    loop_.post([webView] { webView->minimise(); });
}

pid_t ChromiumEngine::browserProcess(NativeWindowId id) const {
  std::lock_guard lock(lock_);
  auto found = windows_.find(id);
  return found == windows_.end() || !found->second.webView ? -1 : found->second.webView->process();
}

void ChromiumEngine::windowGone(NativeWindowId id) {
  {
    std::lock_guard lock(lock_);
    auto found = windows_.find(id);
    if (found == windows_.end() || found->second.destroyed)
      return;
    found->second.destroyed = true;
  }
  events_.deliver({id, WindowEventKind::Destroyed});
}

std::string missingRuntimeText() {
  return std::string(
             "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ") +
         kDownloadPage +
         "\n\nYou may have it installed on another user account, but it is not available for this one.\n";
}

void ChromiumEngine::showMissingRuntimeDialog() {
  std::fputs("Error\n", stderr);
  std::fputs(missingRuntimeText().c_str(), stderr);
  std::fflush(stderr);
}

} // namespace palmora
