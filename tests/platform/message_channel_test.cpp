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
  void posted(int context, const std::string& text) {
    channel_.onBindingCalled({{"name", kMessageBinding}, {"executionContextId", context}, {"payload", text}},
                             "page");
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

TEST(MessageChannel, MessagesOfUnknownOrOpaqueSendersAreDropped) {
  Channel channel;
  channel.posted(7, "never created");
  channel.navigated("sandboxed", "http://127.0.0.1:8080/s");
  channel.created(1, "sandboxed", "://");
  channel.posted(1, "opaque");
  channel.navigated("sandboxed", "http://127.0.0.1:8080/s");
  EXPECT_TRUE(channel.received.empty());
}

TEST(MessageChannel, WhatWaitsIsBounded) {
  Channel channel;
  channel.created(1, "top", "http://127.0.0.1:8080");
  for (std::size_t i = 0; i < MessageChannel::kWaitingMessagesPerContext + 5; ++i)
    channel.posted(1, std::to_string(i));
  // One context's flood leaves room for another's, up to the bytes that may wait in all.
  channel.created(2, "child", "http://127.0.0.1:8080");
  const std::string big(MessageChannel::kWaitingBytes / 2, 'x');
  for (int i = 0; i < 3; ++i)
    channel.posted(2, big);
  channel.navigated("top", kPageA);
  channel.navigated("child", kPageA);
  ASSERT_EQ(channel.received.size(), MessageChannel::kWaitingMessagesPerContext + 1);
  EXPECT_EQ(channel.received.front().second, "0");
  EXPECT_EQ(channel.received[MessageChannel::kWaitingMessagesPerContext - 1].second,
            std::to_string(MessageChannel::kWaitingMessagesPerContext - 1));
  EXPECT_EQ(channel.received.back().second.size(), big.size());
  // What was taken for delivery no longer counts.
  channel.created(3, "late", "http://127.0.0.1:8080");
  channel.posted(3, big);
  channel.posted(3, big);
  channel.navigated("late", kPageA);
  EXPECT_EQ(channel.received.size(), MessageChannel::kWaitingMessagesPerContext + 3);
}

} // namespace
} // namespace palmora
