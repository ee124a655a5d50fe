/*
 * Handles the debugging sessions the browser attaches for the web view's page, its pop-ups, frames
 * and workers, and the requests it pauses. Each event from the connection goes to onEvent, which
 * first passes it to the message channel and then dispatches it: attached targets are sorted by
 * onAttached, frames and the setup world are tracked, and paused requests go through
 * onRequestPaused. A paused document is failed if a pop-up made it or documentAllowed refuses it,
 * held until documentsReady_ is set, or else answered by answerFromProtocol. That method hands
 * shell-protocol requests to their handler, whose answer reaches fulfil on the loop thread, and
 * lets every other request continue.
 */
#include "platform/chromium_web_view.h"

#include <atomic>

#include "platform/engine_document_scripts.h"
#include "platform/intercepted_request.h"
#include "platform/protocol_url.h"
#include "support/base64.h"
#include "support/http_reason_phrase.h"

namespace palmora {

using Json = nlohmann::json;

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
  // Auto-attach on the frame's own session, so that frames nested in it and its workers are also
  // attached paused.
  cdp_->send("Target.setAutoAttach",
             {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, sessionId);
  // Sent last: the session handles its commands in order, so every setup command is registered
  // before the frame runs.
  cdp_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
}

void ChromiumWebView::onAttached(const Json& params, const std::string& parentSession) {
  std::string sessionId = params.value("sessionId", std::string());
  const Json& info = cdpMember(params, "targetInfo");
  std::string type = info.value("type", std::string());
  std::string targetId = info.value("targetId", std::string());
  const bool devtools = info.value("url", std::string()).starts_with("devtools://");
  // Only the first top-level page attached straight to the browser, and not developer tools,
  // becomes the main session. Once session_ is set, any later page falls to the pop-up branch.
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
    // Closing a target is a browser-wide command, so it goes on the browser session "" rather than
    // the pop-up's.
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
    // The empty check keeps a detach event with no sessionId from ending the page before a main
    // session exists.
    if (!session_.empty() && detached == session_)
      gone();
  } else if (method == "Fetch.requestPaused") {
    onRequestPaused(params, sessionId);
  } else if (method == "Runtime.executionContextCreated") {
    const Json& context = cdpMember(params, "context");
    const Json& aux = cdpMember(context, "auxData");
    // A non-default context named as the setup world in the main frame of the main session marks a
    // document that ran every setup script. This is the only place setUpDocumentSeen_ is set, and
    // reloadIfAheadOfScripts reads it.
    if (!aux.value("isDefault", false) && sessionId == session_ &&
        context.value("name", std::string()) == kSetUpWorld &&
        aux.value("frameId", std::string()) == targetId_)
      setUpDocumentSeen_ = true;
  } else if (method == "Page.frameAttached") {
    auto kind = sessions_.find(sessionId);
    // Frames attached within the page or its out-of-process frames count as its own, so their
    // document requests pass documentAllowed.
    if (kind != sessions_.end() && (kind->second == SessionKind::Main || kind->second == SessionKind::Frame))
      ownFrames_.insert(params.value("frameId", std::string()));
  } else if (method == "Page.frameNavigated") {
    const Json& frame = cdpMember(params, "frame");
    std::string id = frame.value("id", std::string());
    const std::string url = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
    // The placeholder's own navigation is not reported as a page load start; the URL includes its
    // fragment before it is compared.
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
  // A request counts as a pop-up's if it is on a pop-up's session, or if it is paused browser-wide
  // with a pop-up's frame as its frameId.
  if (popup || (params.value("resourceType", std::string()) == "Document" && !documentAllowed(params))) {
    cdp_->send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, sessionId);
    return;
  }
  // Held documents are replayed by start through answerFromProtocol only, so the checks above are
  // not run again.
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
  // The flag is used up here: only the first main-frame document after start's own navigation
  // counts as the web view's, so a later file: document is refused.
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
    // The first registration whose form matches the URL takes the request; the others are not
    // tried.
    std::optional<std::string> uri = protocolFormOf(url, scheme(), protocol.name);
    if (!uri)
      continue;
    WebRequest forHandler{request.value("method", std::string("GET")), *uri, requestHeaders(request),
                          requestBody(request)};
    std::weak_ptr<ChromiumWebView> self = weak_from_this();
    // Shared by every copy of the responder, so only the first response counts and later calls are
    // ignored.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    EventLoop* loop = &loop_;
    WebResponder responder = [self, loop, sessionId, requestId, answered](WebResponse response) {
      if (answered->exchange(true))
        return;
      auto answer = [self, sessionId, requestId, response = std::move(response)] {
        // Through the weak pointer, a response that arrives after the view is destroyed is
        // dropped.
        if (std::shared_ptr<ChromiumWebView> view = self.lock())
          view->fulfil(sessionId, requestId, response);
      };
      // Handlers may respond from any thread; fulfil always runs on the loop thread, posted there
      // when needed.
      if (loop->onLoopThread())
        answer();
      else
        loop->post(std::move(answer));
    };
    protocol.handler(std::move(forHandler), std::move(responder));
    return;
  }
  // Requests for no shell protocol, such as a held http document, go on unchanged.
  cdp_->send("Fetch.continueRequest", {{"requestId", requestId}}, sessionId);
}

void ChromiumWebView::fulfil(const std::string& sessionId, const std::string& requestId,
                             const WebResponse& response) {
  if (gone_)
    return;
  Json headers = Json::array();
  for (const HttpHeader& header : response.headers) {
    // A header whose value cannot be sent is dropped, and the other headers are still sent.
    if (isSendableHeaderValue(header.value))
      headers.push_back({{"name", header.name}, {"value", header.value}});
  }
  std::optional<std::string_view> phrase = canonicalReasonPhrase(response.status);
  Json answer = {{"requestId", requestId},
                 {"responseCode", response.status},
                 {"responsePhrase", std::string(phrase.value_or("OK"))},
                 {"responseHeaders", headers}};
  // An empty body leaves out the body field.
  if (!response.body.empty())
    answer["body"] = encodeBase64(std::span<const std::uint8_t>(response.body));
  std::weak_ptr<ChromiumWebView> self = weak_from_this();
  cdp_->send("Fetch.fulfillRequest", std::move(answer), sessionId,
             [self, sessionId, requestId](Result<Json> result) {
               std::shared_ptr<ChromiumWebView> view = self.lock();
               // Only a refused answer to a view that is still live gets the fallback 400; the
               // fallback's own result is not checked.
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

} // namespace palmora
