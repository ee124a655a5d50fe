#include "platform/document_contexts.h"

#include "support/url.h"

namespace palmora {
namespace {

std::optional<std::string> originOf(const std::string& url) {
  Result<Url> parsed = Url::parse(url);
  if (!parsed || parsed->origin() == "null")
    return std::nullopt;
  return parsed->origin();
}

bool sameOrigin(const std::string& a, const std::string& b) {
  std::optional<std::string> origin = originOf(a);
  return origin && origin == originOf(b);
}

// An origin that URLs can have. The browser names an opaque one "://" and a file's "file://":
// documents of those are never judged by a URL.
bool isUrlOrigin(const std::string& origin) {
  return originOf(origin) == origin;
}

// A frame's empty or inline document (about:blank, about:srcdoc) has its maker's origin, but no
// URL of it: the frame may show such a URL while the browser reports the next document.
bool ofOrigin(const std::string& url, const std::string& origin) {
  return isUrlOrigin(origin) && originOf(url) == origin;
}

} // namespace

std::vector<int> DocumentContexts::frameNavigated(const std::string& session, const std::string& frame,
                                                  const std::string& url) {
  frameUrls_[{session, frame}] = url;
  // The navigation the cleared contexts waited for: the other frames of its document came with
  // it, in the state they were left in, and are not navigated again.
  const bool awaited = awaitingNavigation_.erase(session) > 0;
  std::vector<int> learnt;
  for (auto& [key, context] : contexts_) {
    if (key.first != session || context.url)
      continue;
    std::optional<std::string> shown = context.frame == frame ? url
                                       : awaited              ? frameUrl(session, context.frame)
                                                              : std::nullopt;
    if (shown && ofOrigin(*shown, context.origin)) {
      context.url = shown;
      learnt.push_back(key.second);
    }
  }
  return learnt;
}

void DocumentContexts::frameAttached(const std::string& session, const std::string& frame,
                                     const std::string& url) {
  frameUrls_[{session, frame}] = url;
}

void DocumentContexts::navigatedWithinDocument(const std::string& session, const std::string& frame,
                                               const std::string& url) {
  frameUrls_[{session, frame}] = url;
  // The event does not say which document moved: a context of the frame follows only within its
  // own origin, which is all a document can do to its own URL.
  for (auto& [key, context] : contexts_) {
    if (key.first == session && context.frame == frame && context.url && sameOrigin(*context.url, url))
      context.url = url;
  }
}

void DocumentContexts::contextCreated(const std::string& session, int context, const std::string& frame,
                                      const std::string& origin) {
  std::optional<std::string> url;
  if (!awaitingNavigation_.contains(session)) {
    url = frameUrl(session, frame);
    if (url && !ofOrigin(*url, origin))
      url.reset();
  }
  contexts_[{session, context}] = Context{frame, origin, url};
}

void DocumentContexts::contextDestroyed(const std::string& session, int context) {
  contexts_.erase({session, context});
}

void DocumentContexts::contextsCleared(const std::string& session) {
  std::erase_if(contexts_, [&](const auto& entry) { return entry.first.first == session; });
  awaitingNavigation_.insert(session);
}

void DocumentContexts::sessionEnded(const std::string& session) {
  contextsCleared(session);
  std::erase_if(frameUrls_, [&](const auto& entry) { return entry.first.first == session; });
  awaitingNavigation_.erase(session);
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

bool DocumentContexts::awaitsUrl(const std::string& session, int context) const {
  auto found = contexts_.find({session, context});
  return found != contexts_.end() && !found->second.url && isUrlOrigin(found->second.origin);
}

} // namespace palmora
