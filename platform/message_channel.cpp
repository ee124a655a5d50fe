#include "platform/message_channel.h"

#include "platform/browser_command_line.h"
#include "platform/cdp_connection.h"

namespace palmora {

void MessageChannel::onEvent(const std::string& method, const Json& params, const std::string& sessionId) {
  if (method == "Runtime.executionContextCreated") {
    const Json& context = cdpMember(params, "context");
    const Json& aux = cdpMember(context, "auxData");
    if (aux.value("isDefault", false))
      contexts_.contextCreated(sessionId, context.value("id", 0), aux.value("frameId", std::string()),
                               context.value("origin", std::string()));
  } else if (method == "Runtime.executionContextDestroyed") {
    const int context = params.value("executionContextId", 0);
    contexts_.contextDestroyed(sessionId, context);
    dropWaiting(sessionId, context);
  } else if (method == "Runtime.executionContextsCleared") {
    contexts_.contextsCleared(sessionId);
    dropWaiting(sessionId, std::nullopt);
  } else if (method == "Page.frameNavigated") {
    const Json& frame = cdpMember(params, "frame");
    const std::string url = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
    releaseLearnt(sessionId, contexts_.frameNavigated(sessionId, frame.value("id", std::string()), url));
  } else if (method == "Page.navigatedWithinDocument") {
    contexts_.navigatedWithinDocument(sessionId, params.value("frameId", std::string()),
                                      params.value("url", std::string()));
  }
}

void MessageChannel::sessionEnded(const std::string& sessionId) {
  contexts_.sessionEnded(sessionId);
  dropWaiting(sessionId, std::nullopt);
}

void MessageChannel::onBindingCalled(const Json& params, const std::string& sessionId) {
  if (params.value("name", std::string()) != kMessageBinding || !receiver_)
    return;
  const Json& payload = cdpMember(params, "payload");
  if (!payload.is_string())
    return;
  // The sender is the document the calling context belongs to, never what its frame shows now: a
  // document on its way out still runs after its frame has moved on.
  const int context = params.value("executionContextId", 0);
  if (std::optional<std::string> url = contexts_.documentUrl(sessionId, context))
    deliver(*url, payload.get<std::string>());
  else if (contexts_.awaitsUrl(sessionId, context))
    hold({sessionId, context}, payload.get<std::string>());
}

void MessageChannel::deliver(const std::string& url, const std::string& message) {
  // The window's placeholder may take the page scripts when it comes up late; it is not a page.
  if (url != kAppPlaceholderUrl)
    receiver_(url, message);
}

void MessageChannel::hold(const ContextKey& key, std::string message) {
  std::vector<std::string>& messages = waiting_[key];
  if (messages.size() >= kWaitingMessagesPerContext || message.size() > kWaitingBytes - waitingBytes_)
    return;
  waitingBytes_ += message.size();
  messages.push_back(std::move(message));
}

void MessageChannel::releaseLearnt(const std::string& sessionId, const std::vector<int>& contexts) {
  for (int context : contexts) {
    auto found = waiting_.find({sessionId, context});
    if (found == waiting_.end())
      continue;
    std::vector<std::string> messages = std::move(found->second);
    waiting_.erase(found);
    for (const std::string& message : messages)
      waitingBytes_ -= message.size();
    const std::optional<std::string> url = contexts_.documentUrl(sessionId, context);
    for (const std::string& message : messages)
      deliver(*url, message);
  }
}

void MessageChannel::dropWaiting(const std::string& sessionId, std::optional<int> context) {
  std::erase_if(waiting_, [&](auto& entry) {
    if (entry.first.first != sessionId || (context && entry.first.second != *context))
      return false;
    for (const std::string& message : entry.second)
      waitingBytes_ -= message.size();
    return true;
  });
}

} // namespace palmora
