#include "platform/message_channel.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

using Json = nlohmann::json;

constexpr const char* kPageA = "http://127.0.0.1:8080/a";
constexpr const char* kPageB = "http://localhost:8080/b";

// A channel fed with the browser's events as it sends them on the page's session.
class Channel {
public:
  Channel() : channel_(receiver_) {}

  void navigated(const std::string& frame, const std::string& url) {
    channel_.onEvent("Page.frameNavigated", {{"frame", {{"id", frame}, {"url", url}}}}, "page");
  }
  void created(int context, const std::string& frame, const std::string& origin) {
    channel_.onEvent(
        "Runtime.executionContextCreated",
        {{"context",
          {{"id", context}, {"origin", origin}, {"auxData", {{"frameId", frame}, {"isDefault", true}}}}}},
        "page");
  }
  void event(const std::string& method, const Json& params = Json::object()) {
    channel_.onEvent(method, params, "page");
  }
  void onSession(const std::string& session, const std::string& method, const Json& params) {
    channel_.onEvent(method, params, session);
  }
  void posted(int context, const std::string& text) { postedIn("page", context, text); }
  void postedIn(const std::string& session, int context, const std::string& text) {
    channel_.onBindingCalled({{"name", kMessageBinding}, {"executionContextId", context}, {"payload", text}},
                             session);
  }
  void ended() { channel_.sessionEnded("page"); }

  // (sender, message) in the order the receiver got them.
  std::vector<std::pair<std::string, std::string>> received;

private:
  WebMessageHandler receiver_ = [this](const std::string& url, const std::string& text) {
    received.emplace_back(url, text);
  };
  MessageChannel channel_;
};

using Received = std::vector<std::pair<std::string, std::string>>;

// Page A, then B of another site, then A again from the back/forward cache: A's pageshow handler
// posts before the browser reports A's navigation.
void restoreA(Channel& channel) {
  channel.navigated("top", kPageA);
  channel.created(1, "top", "http://127.0.0.1:8080");
  channel.posted(1, "A first");
  channel.event("Runtime.executionContextsCleared");
  channel.navigated("top", kPageB);
  channel.created(2, "top", "http://localhost:8080");
  channel.posted(2, "B");
  channel.event("Runtime.executionContextsCleared");
  channel.created(3, "top", "http://127.0.0.1:8080");
  channel.posted(3, "A pageshow");
  channel.posted(3, "A pageshow again");
}

TEST(MessageChannel, ARestoredPagesMessagesWaitForItsOwnUrlAndKeepTheirOrder) {
  Channel channel;
  restoreA(channel);
  EXPECT_EQ(channel.received, (Received{{kPageA, "A first"}, {kPageB, "B"}}));
  channel.navigated("top", kPageA);
  channel.posted(3, "A later");
  EXPECT_EQ(channel.received, (Received{{kPageA, "A first"},
                                        {kPageB, "B"},
                                        {kPageA, "A pageshow"},
                                        {kPageA, "A pageshow again"},
                                        {kPageA, "A later"}}));
}

TEST(MessageChannel, WaitingMessagesAreDroppedWhenTheirDocumentGoesFirst) {
  const std::function<void(Channel&)> endings[] = {
      [](Channel& c) {
        c.event("Runtime.executionContextDestroyed", {{"executionContextId", 3}});
      },
      [](Channel& c) { c.event("Runtime.executionContextsCleared"); },
      [](Channel& c) { c.ended(); },
  };
  for (const auto& end : endings) {
    Channel channel;
    restoreA(channel);
    end(channel);
    // A context the browser gives the same number later is another document.
    channel.created(3, "top", "http://127.0.0.1:8080");
    channel.navigated("top", kPageA);
    EXPECT_EQ(channel.received, (Received{{kPageA, "A first"}, {kPageB, "B"}}));
  }
}

// A cross-site frame of a restored page comes back in a session of its own, which shows it at
// once: no navigation of it follows.
TEST(MessageChannel, ARestoredFramesOwnSessionKnowsItsUrl) {
  Channel channel;
  channel.event(
      "Target.attachedToTarget",
      {{"sessionId", "frame"}, {"targetInfo", {{"targetId", "F1"}, {"type", "iframe"}, {"url", kPageB}}}});
  // A new frame's session is attached before its first navigation, with no URL.
  channel.event(
      "Target.attachedToTarget",
      {{"sessionId", "fresh"}, {"targetInfo", {{"targetId", "F2"}, {"type", "iframe"}, {"url", ""}}}});
  MessageChannel::Json created = {{"context",
                                   {{"id", 1},
                                    {"origin", "http://localhost:8080"},
                                    {"auxData", {{"frameId", "F1"}, {"isDefault", true}}}}}};
  channel.onSession("frame", "Runtime.executionContextCreated", created);
  created["context"]["auxData"]["frameId"] = "F2";
  channel.onSession("fresh", "Runtime.executionContextCreated", created);
  channel.postedIn("frame", 1, "restored frame");
  channel.postedIn("fresh", 1, "new frame");
  EXPECT_EQ(channel.received, (Received{{kPageB, "restored frame"}}));
}

TEST(MessageChannel, MessagesOfUnknownOrOpaqueSendersAreDroppedAndTakeNoRoom) {
  Channel channel;
  channel.posted(7, "never created");
  channel.navigated("sandboxed", "http://127.0.0.1:8080/s");
  channel.created(1, "sandboxed", "://");
  const std::string big(MessageChannel::kWaitingBytesPerContext, 'x');
  for (std::size_t i = 0; i < MessageChannel::kWaitingBytes / big.size() + 1; ++i)
    channel.posted(1, big);
  channel.navigated("sandboxed", "http://127.0.0.1:8080/s");
  EXPECT_TRUE(channel.received.empty());
  // The flood left the room it would have taken to a restored page.
  restoreA(channel);
  channel.navigated("top", kPageA);
  EXPECT_EQ(channel.received.back(), (std::pair<std::string, std::string>{kPageA, "A pageshow again"}));
}

TEST(MessageChannel, WhatWaitsIsBoundedAndNothingArrivesPastALostMessage) {
  Channel channel;
  channel.created(1, "top", "http://127.0.0.1:8080");
  for (std::size_t i = 0; i < MessageChannel::kWaitingMessagesPerContext + 5; ++i)
    channel.posted(1, std::to_string(i));
  // Per document in bytes too; a small message after a lost one is lost as well.
  channel.created(2, "child", "http://127.0.0.1:8080");
  const std::string half(MessageChannel::kWaitingBytesPerContext / 2 + 1, 'x');
  channel.posted(2, half);
  channel.posted(2, half);
  channel.posted(2, "small");
  channel.navigated("top", kPageA);
  channel.navigated("child", kPageA);
  ASSERT_EQ(channel.received.size(), MessageChannel::kWaitingMessagesPerContext + 1);
  EXPECT_EQ(channel.received.front().second, "0");
  EXPECT_EQ(channel.received[MessageChannel::kWaitingMessagesPerContext - 1].second,
            std::to_string(MessageChannel::kWaitingMessagesPerContext - 1));
  EXPECT_EQ(channel.received.back().second, half);
  // Once its sender is known, a document's messages pass again.
  channel.posted(2, "after");
  EXPECT_EQ(channel.received.back().second, "after");

  // On the whole channel: every document at its own bound fills it, and one more finds no room.
  channel.received.clear();
  const std::string full(MessageChannel::kWaitingBytesPerContext, 'y');
  const int documents = static_cast<int>(MessageChannel::kWaitingBytes / full.size());
  for (int context = 10; context <= 10 + documents; ++context) {
    channel.created(context, "frame" + std::to_string(context), "http://127.0.0.1:8080");
    channel.posted(context, full);
  }
  for (int context = 10; context <= 10 + documents; ++context)
    channel.navigated("frame" + std::to_string(context), kPageA);
  EXPECT_EQ(channel.received.size(), static_cast<std::size_t>(documents));
  // What was delivered no longer counts.
  channel.created(99, "late", "http://127.0.0.1:8080");
  channel.posted(99, full);
  channel.navigated("late", kPageA);
  EXPECT_EQ(channel.received.size(), static_cast<std::size_t>(documents) + 1);
}

} // namespace
} // namespace palmora
