#include "platform/document_contexts.h"

#include "support/url.h"

namespace palmora {
namespace {

bool sameOrigin(const std::string& a, const std::string& b) {
  Result<Url> first = Url::parse(a);
  Result<Url> second = Url::parse(b);
  return first && second && first->origin() != "null" && first->origin() == second->origin();
}

} // namespace

void DocumentContexts::frameNavigated(const std::string& session, const std::string& frame,
                                      const std::string& url) {
  frameUrls_[{session, frame}] = url;
}

void DocumentContexts::navigatedWithinDocument(const std::string& session, const std::string& frame,
                                               const std::string& url) {
  frameUrls_[{session, frame}] = url;
  // The event does not say which document moved: a context of the frame follows only within its
  // own origin, which is all a document can do to its own URL.
  for (auto& [key, context] : contexts_) {
    if (key.first == session && context.frame == frame && sameOrigin(context.url, url))
      context.url = url;
  }
}

void DocumentContexts::contextCreated(const std::string& session, int context, const std::string& frame) {
  std::optional<std::string> url = frameUrl(session, frame);
  if (!url) {
    contexts_.erase({session, context});
    return;
  }
  contexts_[{session, context}] = Context{frame, *url};
}

void DocumentContexts::contextDestroyed(const std::string& session, int context) {
  contexts_.erase({session, context});
}

void DocumentContexts::contextsCleared(const std::string& session) {
  std::erase_if(contexts_, [&](const auto& entry) { return entry.first.first == session; });
}

void DocumentContexts::sessionEnded(const std::string& session) {
  contextsCleared(session);
  std::erase_if(frameUrls_, [&](const auto& entry) { return entry.first.first == session; });
}

std::optional<std::string> DocumentContexts::frameUrl(const std::string& session,
                                                      const std::string& frame) const {
  auto found = frameUrls_.find({session, frame});
  if (found == frameUrls_.end())
    return std::nullopt;
  return found->second;
}

std::optional<std::string> DocumentContexts::documentUrl(const std::string& session, int context) const {
  auto found = contexts_.find({session, context});
  if (found == contexts_.end())
    return std::nullopt;
  return found->second.url;
}

} // namespace palmora
