#include "platform/document_contexts.h"

#include <gtest/gtest.h>

#include <functional>

namespace palmora {
namespace {

constexpr const char* kHosted = "https://app.example/ledger";
constexpr const char* kLocal = "http://shell.localhost/";

// The page's session with its top frame showing the hosted page, and a child frame of it.
DocumentContexts hostedPageWithChild() {
  DocumentContexts contexts;
  contexts.frameNavigated("page", "top", kHosted);
  contexts.contextCreated("page", 1, "top");
  contexts.frameNavigated("page", "child", "https://app.example/child");
  contexts.contextCreated("page", 2, "child");
  return contexts;
}

TEST(DocumentContexts, AContextKeepsItsDocumentsUrlWhenItsFrameShowsAnotherDocument) {
  DocumentContexts contexts = hostedPageWithChild();
  // The child frame moves to the local origin in a process, and so a session, of its own; its old
  // document still runs in the page's.
  contexts.frameNavigated("child-session", "child", kLocal);
  contexts.contextCreated("child-session", 1, "child");
  EXPECT_EQ(contexts.documentUrl("page", 2), "https://app.example/child");
  EXPECT_EQ(contexts.documentUrl("child-session", 1), kLocal);
  // ...and in the same session, as a frame of the same process does.
  contexts.frameNavigated("page", "top", kLocal);
  EXPECT_EQ(contexts.documentUrl("page", 1), kHosted);
  contexts.contextCreated("page", 3, "top");
  EXPECT_EQ(contexts.documentUrl("page", 3), kLocal);
}

TEST(DocumentContexts, AContextThatIsGoneOrNeverHadAKnownDocumentIsNotKnown) {
  struct Case {
    const char* what;
    std::function<void(DocumentContexts&)> change;
    std::optional<std::string> top;   // context 1
    std::optional<std::string> child; // context 2
  };
  const Case cases[] = {
      {"destroyed", [](DocumentContexts& c) { c.contextDestroyed("page", 2); }, kHosted, std::nullopt},
      {"cleared", [](DocumentContexts& c) { c.contextsCleared("page"); }, std::nullopt, std::nullopt},
      {"session ended", [](DocumentContexts& c) { c.sessionEnded("page"); }, std::nullopt, std::nullopt},
      {"another session cleared", [](DocumentContexts& c) { c.contextsCleared("other"); }, kHosted,
       "https://app.example/child"},
      // A context made in a session that never showed its frame's document.
      {"made elsewhere", [](DocumentContexts& c) { c.contextCreated("page", 2, "unseen"); }, kHosted,
       std::nullopt},
  };
  for (const Case& c : cases) {
    DocumentContexts contexts = hostedPageWithChild();
    c.change(contexts);
    EXPECT_EQ(contexts.documentUrl("page", 1), c.top) << c.what;
    EXPECT_EQ(contexts.documentUrl("page", 2), c.child) << c.what;
  }
  DocumentContexts contexts = hostedPageWithChild();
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
