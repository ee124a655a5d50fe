#include "platform/message_channel.h"

#include "platform/browser_command_line.h"
#include "platform/cdp_connection.h"

namespace palmora {

void MessageChannel::onEvent(const std::string& method, const Json& params, const std::string& sessionId) {
  if (method == "Runtime.executionContextCreated") {
    const Json& context = cdpMember(params, "context");
    const Json& aux = cdpMember(context, "auxData");
    if (aux.value("isDefault", false))
      contexts_.contextCreated(sessionId, context.value("id", 0), aux.value("frameId", std::string()));
  } else if (method == "Runtime.executionContextDestroyed") {
    contexts_.contextDestroyed(sessionId, params.value("executionContextId", 0));
  } else if (method == "Runtime.executionContextsCleared") {
    contexts_.contextsCleared(sessionId);
  } else if (method == "Page.frameNavigated") {
    const Json& frame = cdpMember(params, "frame");
    const std::string url = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
    contexts_.frameNavigated(sessionId, frame.value("id", std::string()), url);
  } else if (method == "Page.navigatedWithinDocument") {
    contexts_.navigatedWithinDocument(sessionId, params.value("frameId", std::string()),
                                      params.value("url", std::string()));
  }
}

void MessageChannel::sessionEnded(const std::string& sessionId) {
  contexts_.sessionEnded(sessionId);
}

void MessageChannel::onBindingCalled(const Json& params, const std::string& sessionId) {
  if (params.value("name", std::string()) != kMessageBinding || !receiver_)
    return;
  const Json& payload = cdpMember(params, "payload");
  if (!payload.is_string())
    return;
  // The sender is the document the calling context belongs to, never what its frame shows now: a
  // document on its way out still runs after its frame has moved on.
  std::optional<std::string> url = contexts_.documentUrl(sessionId, params.value("executionContextId", 0));
  // The window's placeholder may take the page scripts when it comes up late; it is not a page.
  if (!url || *url == kAppPlaceholderUrl)
    return;
  receiver_(*url, payload.get<std::string>());
}

} // namespace palmora
