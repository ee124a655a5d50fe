#pragma once
// The engine's script contexts and the documents they belong to, as the browser reports them on
// each debugging session. A context keeps the URL of its document from when it learnt it: a
// document that is being replaced still runs (its pagehide and unload handlers, late in another
// process) after its frame has shown the next one.
//
// A context learns only a URL of the origin the browser gave it, and not always at once: a page
// brought back from the back/forward cache is reported, and runs its pageshow handlers, before
// the browser reports its navigation, while its frame still shows the page it came back from.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace palmora {

class DocumentContexts {
public:
  // A new document in `frame`, shown through `session`. Returns the contexts of the session that
  // learnt their document's URL from it.
  std::vector<int> frameNavigated(const std::string& session, const std::string& frame,
                                  const std::string& url);
  // A frame that comes with a session of its own already shows `url` (a frame brought back with
  // its page from the back/forward cache: no navigation of it follows).
  void frameAttached(const std::string& session, const std::string& frame, const std::string& url);
  // The frame's document changed its own URL (history or fragment): never to another origin.
  void navigatedWithinDocument(const std::string& session, const std::string& frame, const std::string& url);
  // The page's main script context of a document of `origin` in `frame`.
  void contextCreated(const std::string& session, int context, const std::string& frame,
                      const std::string& origin);
  void contextDestroyed(const std::string& session, int context);
  // Every context of the session is gone: its top document was replaced, or is about to be by
  // one whose navigation the browser reports later.
  void contextsCleared(const std::string& session);
  void sessionEnded(const std::string& session);

  // The URL of the frame's latest document as the session shows it.
  std::optional<std::string> frameUrl(const std::string& session, const std::string& frame) const;
  // The URL of the document a context belongs to; none for a context that is not known (any
  // more), or that has not learnt a URL of its own origin (yet).
  std::optional<std::string> documentUrl(const std::string& session, int context) const;
  // Whether the context is known, has no URL yet, and can still learn one: a document of an
  // opaque origin never does.
  bool awaitsUrl(const std::string& session, int context) const;

private:
  struct Context {
    std::string frame;
    std::string origin;             // as the browser reported it
    std::optional<std::string> url; // none until one of `origin` is seen
  };
  std::map<std::pair<std::string, std::string>, std::string> frameUrls_; // (session, frame)
  std::map<std::pair<std::string, int>, Context> contexts_;              // (session, context)
  // Sessions whose contexts were cleared and whose next navigation is not reported yet: what
  // their frames showed may be the documents that are leaving.
  std::set<std::string> awaitingNavigation_;
};

} // namespace palmora
