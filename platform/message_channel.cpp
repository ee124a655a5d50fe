/*
 * Routes browser protocol events into the context tracker and passes page binding messages to the
 * receiver, tagged with the URL of the sending document. A message from a context whose document
 * URL is not yet known is held under its session and context, within per-context and overall
 * limits. It stays held until a frame navigation reveals the URL, or is discarded when that
 * context, all contexts of its session, or the session itself goes away.
 */
#include "platform/message_channel.h"

#include "platform/cdp_connection.h"

namespace palmora {

void MessageChannel::onEvent(const std::string& method, const Json& params, const std::string& sessionId) {
  if (method == "Target.attachedToTarget") {
    // A frame's own session: the frame's id is its target's.
    const Json& target = cdpMember(params, "targetInfo");
    const std::string url = target.value("url", std::string());
    // Only iframe targets with a URL are recorded, and the session id taken is the new one from
    // params, not the session the event arrived on.
    if (target.value("type", std::string()) == "iframe" && !url.empty())
      contexts_.frameAttached(params.value("sessionId", std::string()),
                              target.value("targetId", std::string()), url);
  } else if (method == "Runtime.executionContextCreated") {
    const Json& context = cdpMember(params, "context");
    const Json& aux = cdpMember(context, "auxData");
    // Only default contexts are tracked, so a message from any other context finds no document
    // URL.
    if (aux.value("isDefault", false))
      contexts_.contextCreated(sessionId, context.value("id", 0), aux.value("frameId", std::string()),
                               context.value("origin", std::string()));
  } else if (method == "Runtime.executionContextDestroyed") {
    const int context = params.value("executionContextId", 0);
    contexts_.contextDestroyed(sessionId, context);
    // Held messages of a destroyed context are discarded, because no URL can be learnt for it any
    // more.
    dropWaiting(sessionId, context);
  } else if (method == "Runtime.executionContextsCleared") {
    contexts_.contextsCleared(sessionId);
    dropWaiting(sessionId, std::nullopt);
  } else if (method == "Page.frameNavigated") {
    const Json& frame = cdpMember(params, "frame");
    // The fragment is appended so that the recorded URL includes it.
    const std::string url = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
    // The contexts passed back by frameNavigated are released here, so their held messages are
    // delivered now.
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
  // Calls to other bindings, or calls made while no receiver is set, are ignored.
  if (params.value("name", std::string()) != kMessageBinding || !receiver_)
    return;
  const Json& payload = cdpMember(params, "payload");
  if (!payload.is_string())
    return;
  // The sender is the document the calling context belongs to, never what its frame shows now: a
  // document on its way out still runs after its frame has moved on.
  // Documents of an opaque origin, the window's placeholder among them, are never heard.
  const int context = params.value("executionContextId", 0);
  if (std::optional<std::string> url = contexts_.documentUrl(sessionId, context))
    receiver_(*url, payload.get<std::string>());
  else if (contexts_.awaitsUrl(sessionId, context))
    hold({sessionId, context}, payload.get<std::string>());
}

void MessageChannel::hold(const ContextKey& key, std::string message) {
  Waiting& waiting = waiting_[key];
  // The limits are compared by subtraction so the tallies never need to be added and cannot
  // overflow. Once a context has overflowed it accepts nothing more, even after space frees up, so
  // no later message can be delivered after a dropped one.
  if (waiting.overflowed || waiting.messages.size() >= kWaitingMessagesPerContext ||
      message.size() > kWaitingBytesPerContext - waiting.bytes ||
      message.size() > kWaitingBytes - waitingBytes_) {
    waiting.overflowed = true;
    return;
  }
  waiting.bytes += message.size();
  waitingBytes_ += message.size();
  waiting.messages.push_back(std::move(message));
}

void MessageChannel::releaseLearnt(const std::string& sessionId, const std::vector<int>& contexts) {
  for (int context : contexts) {
    auto found = waiting_.find({sessionId, context});
    if (found == waiting_.end())
      continue;
    // The entry is removed before delivery, so each held message reaches the receiver once and in
    // the order it arrived.
    Waiting waiting = std::move(found->second);
    waiting_.erase(found);
    waitingBytes_ -= waiting.bytes;
    const std::optional<std::string> url = contexts_.documentUrl(sessionId, context);
    for (const std::string& message : waiting.messages)
      receiver_(*url, message);
  }
}

void MessageChannel::dropWaiting(const std::string& sessionId, std::optional<int> context) {
  std::erase_if(waiting_, [&](auto& entry) {
    // With no context given, every entry of the session is dropped; the overall total always
    // equals the sum over the remaining entries.
    if (entry.first.first != sessionId || (context && entry.first.second != *context))
      return false;
    waitingBytes_ -= entry.second.bytes;
    return true;
  });
}

} // namespace palmora
