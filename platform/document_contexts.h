#pragma once
// The engine's script contexts and the documents they belong to, as the browser reports them on
// each debugging session. A context keeps the URL of its document from when it was made: a
// document that is being replaced still runs (its pagehide and unload handlers, late in another
// process) after its frame has shown the next one.

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace palmora {

class DocumentContexts {
public:
  // A new document in `frame`, shown through `session`.
  void frameNavigated(const std::string& session, const std::string& frame, const std::string& url);
  // The frame's document changed its own URL (history or fragment): never to another origin.
  void navigatedWithinDocument(const std::string& session, const std::string& frame, const std::string& url);
  // The page's main script context of a document in `frame`.
  void contextCreated(const std::string& session, int context, const std::string& frame);
  void contextDestroyed(const std::string& session, int context);
  // Every context of the session is gone (its top document was replaced, or the session ended).
  void contextsCleared(const std::string& session);
  void sessionEnded(const std::string& session);

  // The URL of the frame's latest document as the session shows it.
  std::optional<std::string> frameUrl(const std::string& session, const std::string& frame) const;
  // The URL of the document a context belongs to; none for a context that is not known (any
  // more), or whose document's URL was not known when it was made.
  std::optional<std::string> documentUrl(const std::string& session, int context) const;

private:
  struct Context {
    std::string frame;
    std::string url;
  };
  std::map<std::pair<std::string, std::string>, std::string> frameUrls_; // (session, frame)
  std::map<std::pair<std::string, int>, Context> contexts_;              // (session, context)
};

} // namespace palmora
