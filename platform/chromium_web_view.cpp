#include "platform/chromium_web_view.h"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/browser_process.h"
#include "platform/browser_profile_preferences.h"
#include "platform/browser_runtime.h"
#include "platform/browser_start_failure.h"
#include "platform/engine_document_scripts.h"
#include "platform/protocol_url.h"
#include "platform/termination_signals.h"

namespace palmora {

using Json = nlohmann::json;

namespace {

// How much of the browser's output is kept for its last words.
constexpr std::size_t kOutputTailBound = 16 * 1024;
// How long a browser that failed its start gets to end and finish its output.
constexpr std::chrono::milliseconds kStartFailureBound{3000};

} // namespace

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
  // Reaped: its number may go to another process, which nothing of the client's must signal.
  onStartedProcess_(-1);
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
    // Gone at once, so that nothing uses the connection any more; the connection itself goes on
    // a later turn, as a release may come from a message it is handing out.
    gone();
    loop_.post([self = shared_from_this(), ended = std::move(ended)] {
      self->shutDown();
      ended();
    });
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

} // namespace palmora
