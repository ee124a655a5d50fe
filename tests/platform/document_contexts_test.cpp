/*
 * Checks DocumentContexts, which follows the browser's frame and execution-context events per
 * session and answers which document URL a context is judged by. frameNavigated and frameAttached
 * record a frame's URL; contextCreated stamps a new context with it only when the URL is of the
 * context's origin; navigatedWithinDocument moves a stamped URL within that origin;
 * contextsCleared, contextDestroyed and sessionEnded forget contexts. A context without a stamp of
 * its origin awaits one, and frameNavigated returns the awaiting contexts it stamps. Contexts are
 * keyed by session and id, so equal ids in two sessions are distinct.
 */
#include "platform/document_contexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace palmora {
namespace {

// The hosted and local pages differ in origin, which decides every stamp below.
constexpr const char* kHosted = "https://app.example/ledger";
constexpr const char* kHostedOrigin = "https://app.example";
constexpr const char* kLocal = "http://shell.localhost/";
constexpr const char* kLocalOrigin = "http://shell.localhost";
// How the browser names an opaque origin (a sandboxed frame's, a data: document's).
constexpr const char* kOpaqueOrigin = "://";

// The page's session with its top frame showing the hosted page, and a child frame of it.
DocumentContexts hostedPageWithChild() {
  // Each context's origin matches its frame's URL, so context 1 is stamped with the top URL and
  // context 2 with the child's.
  DocumentContexts contexts;
  contexts.frameNavigated("page", "top", kHosted);
  contexts.contextCreated("page", 1, "top", kHostedOrigin);
  contexts.frameNavigated("page", "child", "https://app.example/child");
  contexts.contextCreated("page", 2, "child", kHostedOrigin);
  return contexts;
}

TEST(DocumentContexts, AContextKeepsItsDocumentsUrlWhenItsFrameShowsAnotherDocument) {
  DocumentContexts contexts = hostedPageWithChild();
  // The child frame moves to the local origin in a process, and so a session, of its own; its old
  // document still runs in the page's.
  contexts.frameNavigated("child-session", "child", kLocal);
  contexts.contextCreated("child-session", 1, "child", kLocalOrigin);
  EXPECT_EQ(contexts.documentUrl("page", 2), "https://app.example/child");
  EXPECT_EQ(contexts.documentUrl("child-session", 1), kLocal);
  // ...and in the same session, as a frame of the same process does.
  contexts.frameNavigated("page", "top", kLocal);
  // The navigation does not restamp context 1, which still belongs to the departing hosted
  // document; only the new context 3 takes kLocal.
  EXPECT_EQ(contexts.documentUrl("page", 1), kHosted);
  contexts.contextCreated("page", 3, "top", kLocalOrigin);
  EXPECT_EQ(contexts.documentUrl("page", 3), kLocal);
}

// The browser's events in the order it sent them, and the URL each context is then judged by.
TEST(DocumentContexts, AContextIsStampedOnlyWithAUrlOfItsOwnOrigin) {
  using Events = std::function<void(DocumentContexts&)>;
  struct Case {
    const char* what;
    Events events;
    std::map<int, std::optional<std::string>> urls;
  };
  const std::string away = "http://other.example/away";
  const Case cases[] = {
      {"back/forward cache restore: the page's context comes back before its frame's navigation",
       [&](DocumentContexts& c) {
         c.frameNavigated("page", "top", kHosted);
         c.contextCreated("page", 1, "top", kHostedOrigin);
         c.contextsCleared("page");
         c.frameNavigated("page", "top", away);
         c.contextCreated("page", 2, "top", "http://other.example");
         c.contextsCleared("page");
         // The restored context's origin is not that of the frame's last URL, away, so it waits
         // rather than being judged by the wrong page.
         c.contextCreated("page", 3, "top", kHostedOrigin);
         EXPECT_FALSE(c.documentUrl("page", 3)) << "judged by the page it came back from";
         EXPECT_TRUE(c.awaitsUrl("page", 3));
         EXPECT_EQ(c.frameNavigated("page", "top", kHosted), std::vector<int>{3});
       },
       {{2, std::nullopt}, {3, kHosted}}},
      {"a restored local page whose frame showed the hosted page",
       [&](DocumentContexts& c) {
         c.frameNavigated("page", "top", kHosted);
         // Created with the local origin while the frame shows the hosted page, context 1 waits;
         // the same-document change is still of the hosted origin, so only the later navigation to
         // kLocal stamps it.
         c.contextCreated("page", 1, "top", kLocalOrigin);
         c.navigatedWithinDocument("page", "top", "https://app.example/ledger#2024");
         c.frameNavigated("page", "top", kLocal);
       },
       {{1, kLocal}}},
      {"back/forward cache restore onto a page of the same origin",
       [&](DocumentContexts& c) {
         c.frameNavigated("page", "top", kHosted);
         c.contextCreated("page", 1, "top", kHostedOrigin);
         c.contextsCleared("page");
         c.frameNavigated("page", "top", "https://app.example/settings");
         c.contextCreated("page", 2, "top", kHostedOrigin);
         c.contextsCleared("page");
         // Although the frame's last URL, settings, shares the origin, a context made after a
         // clear with no navigation between is not stamped from it and waits instead.
         c.contextCreated("page", 3, "top", kHostedOrigin);
         EXPECT_TRUE(c.awaitsUrl("page", 3)) << "judged by the page it came back from";
         c.frameNavigated("page", "top", kHosted);
       },
       {{2, std::nullopt}, {3, kHosted}}},
      {"a restored page's frames come back with it and are not navigated again",
       [&](DocumentContexts& c) {
         c.frameNavigated("page", "top", kHosted);
         c.frameNavigated("page", "child", "https://app.example/child");
         c.contextsCleared("page");
         c.frameNavigated("page", "top", away);
         c.contextsCleared("page");
         // After two clears both contexts come back with no navigation between; the top frame's
         // next navigation stamps both, the child with its frame's recorded URL.
         c.contextCreated("page", 1, "child", kHostedOrigin);
         c.contextCreated("page", 2, "top", kHostedOrigin);
         EXPECT_TRUE(c.awaitsUrl("page", 1));
         EXPECT_EQ(c.frameNavigated("page", "top", kHosted), (std::vector<int>{1, 2}));
       },
       {{1, "https://app.example/child"}, {2, kHosted}}},
      {"a context reported before its frame's first navigation",
       [&](DocumentContexts& c) {
         c.contextCreated("page", 1, "top", kHostedOrigin);
         EXPECT_TRUE(c.awaitsUrl("page", 1));
         // A context made before any URL of its frame is known waits, and the first navigation of
         // its origin stamps it.
         EXPECT_EQ(c.frameNavigated("page", "top", kHosted), std::vector<int>{1});
       },
       {{1, kHosted}}},
      {"waits past a navigation of another origin for its own",
       [&](DocumentContexts& c) {
         c.contextCreated("page", 1, "top", kHostedOrigin);
         // A navigation of another origin stamps nothing; the next one of its own origin stamps
         // it, and the later one does not restamp it.
         EXPECT_TRUE(c.frameNavigated("page", "top", kLocal).empty());
         c.frameNavigated("page", "top", "https://app.example/ledger?restored");
         c.frameNavigated("page", "top", kHosted);
       },
       {{1, "https://app.example/ledger?restored"}}},
      {"a navigation of another frame or session stamps nothing",
       [&](DocumentContexts& c) {
         c.contextCreated("page", 1, "top", kHostedOrigin);
         c.frameNavigated("page", "child", kHosted);
         // The same frame id in another session does not count, so context 1 stays unknown.
         c.frameNavigated("frame-session", "top", kHosted);
       },
       {{1, std::nullopt}}},
      {"a frame restored in a session of its own shows its URL when attached",
       [&](DocumentContexts& c) {
         // frameAttached records the frame's URL as a navigation does, so the context made in that
         // frame is stamped at once.
         c.frameAttached("page", "remote-frame", away);
         c.contextCreated("page", 1, "remote-frame", "http://other.example");
       },
       {{1, away}}},
      {"a departing document keeps its URL, the next one takes its own",
       [&](DocumentContexts& c) {
         c.frameNavigated("page", "top", kHosted);
         c.contextCreated("page", 1, "top", kHostedOrigin);
         c.frameNavigated("page", "top", kLocal);
         c.contextCreated("page", 2, "top", kLocalOrigin);
         // A further navigation within the local origin leaves context 2 with the kLocal it was
         // stamped with.
         c.frameNavigated("page", "top", "http://shell.localhost/again");
       },
       {{1, kHosted}, {2, kLocal}}},
  };
  // Each case starts from an empty DocumentContexts and is checked only for the listed ids of
  // session page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentContexts contexts;
    c.events(contexts);
    for (const auto& [context, url] : c.urls)
      EXPECT_EQ(contexts.documentUrl("page", context), url) << "context " << context;
  }
}

// A document made in a frame that shows `url`, as the browser reports its origin: the URL it is
// judged by, then and after its frame shows that URL once more.
TEST(DocumentContexts, AFramesUrlStampsADocumentOnlyWhenItIsOfTheDocumentsOrigin) {
  struct Case {
    const char* what;
    std::string url;
    std::string origin;
    std::optional<std::string> judgedBy;
    bool awaits; // can still learn a URL
  };
  const Case cases[] = {
      {"sandboxed", "https://app.example/sandboxed", kOpaqueOrigin, std::nullopt, false},
      {"data", "data:text/html,", kOpaqueOrigin, std::nullopt, false},
      {"file", "file:///tmp/dropped.html", "file://", std::nullopt, false},
      // Empty and inline documents have their maker's origin, but no URL of it.
      {"inline", "about:srcdoc", kHostedOrigin, std::nullopt, true},
      {"empty", "about:blank", kHostedOrigin, std::nullopt, true},
      // Origins as the browser writes them.
      {"other port", "http://127.0.0.1:8080/a", "http://127.0.0.1:8081", std::nullopt, true},
      {"IPv6", "http://[::1]:8080/a", "http://[::1]:8080", "http://[::1]:8080/a", false},
      {"international name", "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example",
       "https://xn--bcher-kva.example/", false},
      {"blob", "blob:https://app.example/5f0c", kHostedOrigin, "blob:https://app.example/5f0c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentContexts contexts;
    contexts.frameNavigated("page", "frame", c.url);
    contexts.contextCreated("page", 1, "frame", c.origin);
    EXPECT_EQ(contexts.documentUrl("page", 1), c.judgedBy);
    EXPECT_EQ(contexts.awaitsUrl("page", 1), c.awaits);
    // Showing the URL again with a fragment neither stamps a context that could not match nor
    // changes one already stamped.
    contexts.frameNavigated("page", "frame", c.url + "#again");
    EXPECT_EQ(contexts.documentUrl("page", 1), c.judgedBy);
  }
}

TEST(DocumentContexts, AContextThatIsGoneOrNeverHadAKnownDocumentIsNotKnown) {
  struct Case {
    const char* what;
    std::function<void(DocumentContexts&)> change;
    std::optional<std::string> top;   // context 1
    std::optional<std::string> child; // context 2
    bool childAwaits = false;
  };
  // Destroying context 2 leaves context 1; clearing or ending the page session forgets both;
  // clearing another session changes nothing; a context made in an unseen frame replaces context 2
  // and waits.
  const Case cases[] = {
      {"destroyed", [](DocumentContexts& c) { c.contextDestroyed("page", 2); }, kHosted, std::nullopt},
      {"cleared", [](DocumentContexts& c) { c.contextsCleared("page"); }, std::nullopt, std::nullopt},
      {"session ended", [](DocumentContexts& c) { c.sessionEnded("page"); }, std::nullopt, std::nullopt},
      {"another session cleared", [](DocumentContexts& c) { c.contextsCleared("other"); }, kHosted,
       "https://app.example/child"},
      // A context made in a session that never showed its frame's document.
      {"made elsewhere", [](DocumentContexts& c) { c.contextCreated("page", 2, "unseen", kHostedOrigin); },
       kHosted, std::nullopt, true},
      {"made elsewhere, then cleared",
       [](DocumentContexts& c) {
         c.contextCreated("page", 2, "unseen", kHostedOrigin);
         c.contextsCleared("page");
         // After the clear, navigating the unseen frame must not stamp the forgotten context 2.
         c.frameNavigated("page", "unseen", kHosted);
       },
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    DocumentContexts contexts = hostedPageWithChild();
    c.change(contexts);
    EXPECT_EQ(contexts.documentUrl("page", 1), c.top) << c.what;
    EXPECT_EQ(contexts.documentUrl("page", 2), c.child) << c.what;
    EXPECT_EQ(contexts.awaitsUrl("page", 2), c.childAwaits) << c.what;
  }
  DocumentContexts contexts = hostedPageWithChild();
  // Ending a session also forgets its frames' URLs, not only its contexts.
  contexts.sessionEnded("page");
  EXPECT_EQ(contexts.frameUrl("page", "top"), std::nullopt);
}

TEST(DocumentContexts, ADocumentsOwnUrlChangesAreFollowedWithinItsOrigin) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const Case cases[] = {
      {"https://app.example/ledger/2024", "https://app.example/ledger/2024"},
      {"https://app.example/ledger#totals", "https://app.example/ledger#totals"},
      // Not a change a document can make to its own URL: the context keeps the one it had.
      {kLocal, kHosted},
      {"https://app.example:8443/", kHosted},
      {"not a url", kHosted},
  };
  // A same-origin path or fragment change is followed; another host, another port or unparsable
  // text leaves context 1 as it was; the frame's own URL takes every value, and the child context
  // is never touched.
  for (const Case& c : cases) {
    DocumentContexts contexts = hostedPageWithChild();
    contexts.navigatedWithinDocument("page", "top", c.url);
    EXPECT_EQ(contexts.documentUrl("page", 1), c.expected) << c.url;
    EXPECT_EQ(contexts.documentUrl("page", 2), "https://app.example/child") << c.url;
    EXPECT_EQ(contexts.frameUrl("page", "top"), c.url);
  }
}

} // namespace
} // namespace palmora
