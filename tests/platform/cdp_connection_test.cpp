/*
 * Checks CdpConnection against a fake browser on the far ends of two pipes: the fixture keeps the
 * reading end of the commands pipe and the writing end of the messages pipe. Messages end with a
 * zero byte, as browserSends writes them, and one readAvailable call dispatches everything
 * buffered to answer callbacks matched by id and to the event handler. The cases cover malformed
 * messages, messages nested past kCdpMessageDepthLimit, and a browser that stopped reading.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/cdp_connection.h"

namespace palmora {
namespace {

using Json = nlohmann::json;

// The test plays the browser: it reads the commands and writes the messages.
class CdpConnectionTest : public ::testing::Test {
protected:
  CdpConnectionTest() {
    int commands[2];
    int messages[2];
    EXPECT_EQ(::pipe(commands), 0);
    EXPECT_EQ(::pipe(messages), 0);
    commandsIn_ = commands[0];
    messagesOut_ = messages[1];
    // Room for the largest messages below, which are written before anything is read.
    ::fcntl(messagesOut_, F_SETPIPE_SZ, 1 << 20);
    connection = std::make_unique<CdpConnection>(commands[1], messages[0]);
  }
  ~CdpConnectionTest() override {
    // The connection is dropped before the fixture's pipe ends are closed.
    connection.reset();
    if (commandsIn_ >= 0)
      ::close(commandsIn_);
    if (messagesOut_ >= 0)
      ::close(messagesOut_);
  }

  void browserSends(const std::string& text) {
    // The zero byte ends each message; without it the connection would keep waiting for the rest.
    std::string framed = text + '\0';
    ASSERT_EQ(::write(messagesOut_, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
  }

  void browserStopsReading() {
    ::close(commandsIn_);
    // Marking the end closed keeps the destructor from closing it a second time.
    commandsIn_ = -1;
  }

  std::unique_ptr<CdpConnection> connection;

private:
  int commandsIn_ = -1;
  int messagesOut_ = -1;
};

TEST_F(CdpConnectionTest, MessagesOfUnexpectedShapesAreDroppedOrReadAsErrors) {
  std::vector<std::string> events;
  connection->setEventHandler([&](const std::string& method, const Json& params, const std::string& session) {
    // A handler that reads members the way the engine does.
    events.push_back(method + "|" + session + "|" + params.value("frameId", std::string()));
  });
  std::vector<std::string> answers;
  // The expected answers show these four commands answered by the messages with ids 1 to 4, in
  // that order.
  for (int i = 0; i < 4; ++i)
    connection->send("Test.call", Json::object(), "", [&](Result<Json> result) {
      answers.push_back(result ? result->dump() : "error: " + result.error().message);
    });

  // Text that is no JSON, a non-object and an id given as a string are dropped; an error that is
  // no object or has no string message is answered as unknown error; events with a member of the
  // wrong type do not reach the handler.
  for (const char* text : {
           "not json",
           "[1, 2]",
           R"({"id": 1, "error": {"message": 5}})",
           R"({"id": 2, "error": "broken"})",
           R"({"id": 3, "error": {"message": "No such target"}})",
           R"({"id": "4", "result": {}})",
           R"({"method": "Page.frameAttached", "params": [1], "sessionId": 7})",
           R"({"method": "Page.frameAttached", "params": {"frameId": 9}})",
           R"({"method": 3})",
           R"({"method": "Page.frameAttached", "params": {"frameId": "F"}, "sessionId": "S"})",
           R"({"id": 4, "result": {"ok": true}})",
       })
    browserSends(text);
  EXPECT_TRUE(connection->readAvailable());

  EXPECT_EQ(answers, (std::vector<std::string>{"error: unknown error", "error: unknown error",
                                               "error: No such target", R"({"ok":true})"}));
  EXPECT_EQ(events, (std::vector<std::string>{"Page.frameAttached|S|F"}));
}

TEST_F(CdpConnectionTest, MessagesNestedTooDeeplyAreRefusedAndTheConnectionLivesOn) {
  std::vector<std::string> events;
  connection->setEventHandler([&](const std::string& method, const Json& params, const std::string&) {
    events.push_back(method + "|" + params.value("frameId", std::string()));
  });
  std::vector<std::string> answers;
  for (int i = 0; i < 2; ++i)
    connection->send("Test.call", Json::object(), "", [&](Result<Json> result) {
      answers.push_back(result ? result->dump() : "error: " + result.error().message);
    });

  // Copying or writing out a value this deep would exhaust the stack.
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const std::string tooDeep = nested(100000);
  // kCdpMessageDepthLimit - 2 because the message object and its params or result object add two
  // levels, so deepest sits exactly at the limit.
  const std::string deepest = nested(kCdpMessageDepthLimit - 2); // inside "params" or "result"
  // Stderr is captured to count the warning written for each refused message.
  testing::internal::CaptureStderr();
  browserSends(R"({"method": "Page.frameAttached", "params": {"frameId": "A", "x": )" + tooDeep + "}}");
  browserSends(R"({"id": 1, "result": {"x": )" + tooDeep + "}}");
  browserSends(R"({"method": "Page.frameAttached", "params": {"frameId": "B", "x": )" + deepest + "}}");
  browserSends(R"({"id": 2, "result": {"x": )" + deepest + "}}");
  EXPECT_TRUE(connection->readAvailable());
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_EQ(events, (std::vector<std::string>{"Page.frameAttached|B"}));
  ASSERT_EQ(answers.size(), 2u);
  // A refused answer still reaches its caller, as an error naming the limit, while the refused
  // event reaches no handler.
  EXPECT_EQ(answers[0], "error: the browser engine's answer was nested deeper than " +
                            std::to_string(kCdpMessageDepthLimit) + " levels");
  EXPECT_TRUE(answers[1].starts_with(R"({"x":[[[)")) << answers[1].substr(0, 20);
  const std::string line = "The browser engine sent a message nested deeper than " +
                           std::to_string(kCdpMessageDepthLimit) + " levels; it was ignored.\n";
  // Each of the two refused messages writes one line.
  EXPECT_EQ(errors, line + line);
  EXPECT_FALSE(connection->closed());
}

TEST_F(CdpConnectionTest, ABrowserThatHasGoneIsToldNothingAndTheProcessLivesOn) {
  // The browser may end at any moment before its end of the pipe is seen closed.
  browserStopsReading();
  std::optional<std::string> answer;
  // Writing to a pipe with no reader fails, so the callback is answered at once with the closing
  // error and the connection is marked closed.
  connection->send("Browser.close", Json::object(), "",
                   [&](Result<Json> result) { answer = result ? "answered" : result.error().message; });
  EXPECT_EQ(answer, "the browser closed its debugging pipe");
  EXPECT_TRUE(connection->closed());
  // A later send without a callback must do nothing and must not end the process.
  connection->send("Runtime.evaluate", {{"expression", "1"}});
}

} // namespace
} // namespace palmora
