/*
 * Tests the shell's page bridge over both of its transports: the ipc.localhost protocol, driven
 * through readProtocolRequest with a LocalRequest and a reply callback, and posted messages,
 * driven through readBridgeMessage, whose replies show up as scripts recorded by a fake web view.
 * The BridgeTest fixture builds a bridge context over a test shell that resolves only the label
 * "main" to its fake web view, sends the "echo" command to a handler that returns its arguments,
 * and collects error lines in a stream. The cases cover header and message parsing with their
 * exact error texts, the access rule that separates the local page from the hosted one, channel
 * data for large or binary replies, the reply script forms, and the injected page scripts. The
 * last test wires a real main window to a fake web engine.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <filesystem>

#include <unistd.h>

#include "platform/fake_web_engine.h"
#include "shell/bridge_message.h"
#include "shell/bridge_pipeline.h"
#include "shell/bridge_protocol.h"
#include "shell/channel_data_queue.h"
#include "shell/channel_messages.h"
#include "shell/page_bridge_scripts.h"
#include "shell/shell_bridge.h"
#include "shell/web_view_bridge.h"
#include "test_shell.h"

namespace palmora {
namespace {

using json = nlohmann::json;

constexpr const char* kKey = "0123456789abcdefghij"; // the test shell's invoke key
// The hosted page is treated as remote and is refused everything but the channel fetch; the local
// page reaches the application's commands and the granted built-in ones.
constexpr const char* kHostedPage = "https://app.palmora.example";
constexpr const char* kLocalPage = "http://shell.localhost";

// Records each script the bridge would run in the page, so tests can compare a reply's effect as
// text; runScript always reports success.
class FakeWebview : public BridgeWebview {
public:
  std::string label() const override { return "main"; }
  std::string windowLabel() const override { return "main"; }
  bool useHttpsScheme() const override { return false; }
  Result<void> runScript(const std::string& script) override {
    scripts.push_back(script);
    return {};
  }
  std::vector<std::string> scripts;
};

// Application commands reach this handler from local pages: it answers with what it received.
class EchoCommands : public AppCommandHandler {
public:
  // Declines every command but "echo" by returning false; for echo the reply is the call's
  // arguments unchanged, which shows how a body or payload was read.
  bool handle(const CommandCall& call, const CommandReply& reply) override {
    if (call.command != "echo")
      return false;
    reply(call.arguments);
    return true;
  }
};

std::string bodyText(const LocalResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

class BridgeTest : public ::testing::Test {
protected:
  BridgeTest() {
    // The resolver returns the fixture's web view for "main" and null for any other label; tests
    // use "side" to reach the paths where the web view is gone.
    context =
        shellBridgeContext(test.shell(), [this](const std::string& label) -> std::shared_ptr<BridgeWebview> {
          return label == "main" ? webview : nullptr;
        });
    // Both pointers refer to fixture members that are declared before context, so they are
    // constructed before it and destroyed after it.
    context.app = &echo;
    context.errors = &errors;
  }

  // A complete, well-formed header set: a JSON body, the right key, an origin, callback 11 and
  // error 12 (the same ids message() uses); the origin defaults to the hosted page.
  static std::vector<HttpHeader> goodHeaders(const std::string& origin = kHostedPage) {
    return {{"Content-Type", "application/json"},
            {"Shell-Invoke-Key", kKey},
            {"Origin", origin},
            {"Shell-Callback", "11"},
            {"Shell-Error", "12"}};
  }

  // Removes every header of this name and then appends the new value if one is given, so nullopt
  // means dropping the header; a replacement always goes to the end of the list.
  static std::vector<HttpHeader> with(std::vector<HttpHeader> headers, const std::string& name,
                                      std::optional<std::string> value) {
    std::erase_if(headers, [&](const HttpHeader& header) { return header.name == name; });
    if (value)
      headers.push_back({name, *value});
    return headers;
  }

  // Sends the command as the URL path of an ipc.localhost request and returns the reply; only a
  // reply made before readProtocolRequest returns is seen, so an empty result means no reply came,
  // as with a wrong key. The expectation inside the callback catches a second reply.
  std::optional<LocalResponse> request(const std::string& command, std::vector<HttpHeader> headers,
                                       const std::string& body = "", const std::string& method = "POST",
                                       const std::string& label = "main") {
    LocalRequest call{method, "http://ipc.localhost/" + command, std::move(headers),
                      std::vector<std::uint8_t>(body.begin(), body.end())};
    std::optional<LocalResponse> answer;
    readProtocolRequest(context, label, call, [&](LocalResponse response) {
      EXPECT_FALSE(answer) << "answered twice";
      answer = std::move(response);
    });
    return answer;
  }

  // Posts the message from the given page URL to web view "main", with the message dumped to text.
  void post(const json& message, const std::string& page = kHostedPage) {
    readBridgeMessage(context, "main", Url::parse(page).unwrap(), message.dump());
  }

  // Object form of a bridge message with callback 11 and error 12; the options default to null and
  // the key to the test shell's own.
  static json message(const std::string& command, const json& payload = json::object(),
                      const json& options = nullptr, const std::string& key = kKey) {
    return {{"cmd", command},     {"callback", 11},     {"error", 12},
            {"payload", payload}, {"options", options}, {"__SHELL_INVOKE_KEY__", key}};
  }

  TestShell test;
  std::shared_ptr<FakeWebview> webview = std::make_shared<FakeWebview>();
  EchoCommands echo;
  std::ostringstream errors;
  BridgeContext context;
};

TEST_F(BridgeTest, PreflightAndOtherMethodsAreAnsweredByTheProtocol) {
  // The preflight needs no headers at all and is answered 200 with the CORS headers and an empty
  // body.
  std::optional<LocalResponse> preflight = request("plugin%3Aapp%7Cversion", {}, "", "OPTIONS");
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 200);
  EXPECT_EQ(preflight->headers,
            (std::vector<HttpHeader>{{"Access-Control-Allow-Headers", "*"},
                                     {"Access-Control-Allow-Origin", "*"},
                                     {"Access-Control-Expose-Headers", "Shell-Response"}}));
  EXPECT_TRUE(preflight->body.empty());

  // GET is refused with 405 even when every header is good.
  std::optional<LocalResponse> get = request("plugin%3Aapp%7Cversion", goodHeaders(), "", "GET");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(bodyText(*get), "only POST and OPTIONS are allowed");
  EXPECT_EQ(get->headers, (std::vector<HttpHeader>{{"Content-Type", "text/plain"},
                                                   {"Access-Control-Allow-Origin", "*"},
                                                   {"Access-Control-Expose-Headers", "Shell-Response"}}));

  // A label that the resolver maps to null is answered 500 with this text.
  std::optional<LocalResponse> gone = request("plugin%3Aapp%7Cversion", goodHeaders(), "", "POST", "side");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 500);
  EXPECT_EQ(bodyText(*gone), "failed to acquire webview reference");
}

TEST_F(BridgeTest, MalformedProtocolRequestsGetTheirTexts) {
  struct Case {
    std::vector<HttpHeader> headers;
    std::string body;
    std::string text;
  };
  const std::vector<HttpHeader> good = goodHeaders();
  // Each case changes one header of an otherwise good set. Values must be printable ASCII, since a
  // control byte or a non-ASCII byte is refused as "not a string"; callback and error ids must be
  // decimal digits that fit in 32 bits, so 4294967296 (one past the largest), -1, a lone + and 1.5
  // all fail. Only the exact type application/json is taken as JSON, and "not a type" is unknown
  // rather than unimplemented.
  const std::vector<Case> cases = {
      // The content type is read before the key.
      {with(with(good, "Content-Type", "not a type"), "Shell-Invoke-Key", std::nullopt), "",
       "unknown content type"},
      {with(good, "Shell-Invoke-Key", std::nullopt), "", "missing Shell-Invoke-Key header"},
      {with(good, "Shell-Invoke-Key", "k\x01"), "", "Shell invoke key header value must be a string"},
      {with(good, "Origin", std::nullopt), "", "missing Origin header"},
      {with(good, "Origin", "\xc3\xa9"), "", "Origin header value must be a string"},
      {with(good, "Origin", "null"), "", "Origin header is not a valid URL"},
      {with(good, "Shell-Callback", std::nullopt), "", "missing Shell-Callback header"},
      {with(good, "Shell-Callback", "1\x7f"), "", "Shell callback header value must be a string"},
      {with(good, "Shell-Callback", "4294967296"), "",
       "Shell callback header value must be a numeric string"},
      {with(good, "Shell-Callback", "-1"), "", "Shell callback header value must be a numeric string"},
      {with(good, "Shell-Callback", "+"), "", "Shell callback header value must be a numeric string"},
      {with(good, "Shell-Error", std::nullopt), "", "missing Shell-Error header"},
      {with(good, "Shell-Error", "\x02"), "", "Shell error header value must be a string"},
      {with(good, "Shell-Error", "1.5"), "", "Shell error header value must be a numeric string"},
      {with(good, "Content-Type", "application/json; charset=utf-8"), "",
       "content type application/json; charset=utf-8 is not implemented"},
      {with(good, "Content-Type", "text/plain"), "", "content type text/plain is not implemented"},
      {with(good, "Content-Type", "*/*"), "", "content type */* is not implemented"},
  };
  // Every malformed request is answered 500 with a plain-text body and no Shell-Response header.
  for (const Case& c : cases) {
    std::optional<LocalResponse> answer = request("plugin%3Aapp%7Cversion", c.headers, c.body);
    ASSERT_TRUE(answer) << c.text;
    EXPECT_EQ(answer->status, 500) << c.text;
    EXPECT_EQ(bodyText(*answer), c.text);
    EXPECT_EQ(answer->header("Content-Type"), "text/plain");
    EXPECT_FALSE(answer->header("Shell-Response")) << c.text;
  }

  // A body that is not JSON gets the parser's own message, and nothing is written to the error
  // stream.
  std::optional<LocalResponse> badJson = request("plugin%3Aapp%7Cversion", good, "{");
  ASSERT_TRUE(badJson);
  EXPECT_EQ(badJson->status, 500);
  EXPECT_NE(bodyText(*badJson).find("parse error"), std::string::npos) << bodyText(*badJson);
  EXPECT_TRUE(errors.str().empty());
}

TEST_F(BridgeTest, DeeplyNestedPayloadsAreRefusedOnBothTransports) {
  // A page can nest arrays far deeper than the shell's stack can walk.
  const std::string deep = std::string(300000, '[') + std::string(300000, ']');
  // 300000 opening brackets: the protocol answers 500 with the limit text instead of an echo.
  std::optional<LocalResponse> answer = request("echo", goodHeaders(kLocalPage), deep);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(bodyText(*answer), "recursion limit exceeded");

  const std::string text = "{\"cmd\":\"echo\",\"callback\":11,\"error\":12,\"payload\":" + deep +
                           ",\"__SHELL_INVOKE_KEY__\":\"" + kKey + "\"}";
  // The same depth inside a message's payload is reported in the page as one console.error script.
  readBridgeMessage(context, "main", Url::parse(kLocalPage).unwrap(), text);
  EXPECT_EQ(webview->scripts, (std::vector<std::string>{"console.error(\"recursion limit exceeded\")"}));

  // Ordinary nesting, and brackets inside strings, still pass.
  const json nested = json::parse(std::string(100, '[') + "\"[[[{\\\"\"" + std::string(100, ']'));
  std::optional<LocalResponse> echoed = request("echo", goodHeaders(kLocalPage), nested.dump());
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->header("Shell-Response"), "ok") << bodyText(*echoed);
  EXPECT_EQ(json::parse(bodyText(*echoed)), nested);
}

TEST_F(BridgeTest, ProtocolRepliesCarryTheOutcome) {
  // A local page reaches the application's commands and the granted built-in ones.
  std::optional<LocalResponse> version = request("plugin%3Aapp%7Cversion", goodHeaders(kLocalPage));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  EXPECT_EQ(version->headers, (std::vector<HttpHeader>{{"Shell-Response", "ok"},
                                                       {"Content-Type", "application/json"},
                                                       {"Access-Control-Allow-Origin", "*"},
                                                       {"Access-Control-Expose-Headers", "Shell-Response"}}));
  // The version command replies with the test shell's version as a JSON string.
  EXPECT_EQ(bodyText(*version), "\"1.0.1\"");

  // An empty JSON body is an empty object; without a content type the body is raw bytes.
  std::optional<LocalResponse> empty = request("echo", goodHeaders(kLocalPage));
  EXPECT_EQ(bodyText(*empty), "{}");
  // Without a Content-Type the body travels as raw bytes, embedded NUL included, and comes back
  // typed application/octet-stream.
  std::optional<LocalResponse> raw =
      request("echo", with(goodHeaders(kLocalPage), "Content-Type", std::nullopt), std::string("a\0b", 3));
  EXPECT_EQ(raw->header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(bodyText(*raw), std::string("a\0b", 3));
  // A leading plus before digits is accepted, 4294967295 is the largest callback id that fits in
  // 32 bits, and 0 is a valid error id.
  std::optional<LocalResponse> plusNumbers = request(
      "echo", with(with(goodHeaders(kLocalPage), "Shell-Callback", "+4294967295"), "Shell-Error", "0"),
      "[1]");
  EXPECT_EQ(plusNumbers->header("Shell-Response"), "ok");
  EXPECT_EQ(bodyText(*plusNumbers), "[1]");

  // The hosted page is remote: refused, the channel fetch excepted.
  std::optional<LocalResponse> title = request("plugin%3Awindow%7Ctitle", goodHeaders());
  EXPECT_EQ(title->status, 200);
  EXPECT_EQ(title->header("Shell-Response"), "error");
  EXPECT_EQ(title->header("Content-Type"), "application/json");
  EXPECT_EQ(bodyText(*title), "\"Command plugin:window|title not allowed by ACL\"");

  // The channel fetch is let through from the hosted page but needs a Shell-Channel-Id header; id
  // 7 is read, but nothing is stored under it.
  std::optional<LocalResponse> fetch = request("plugin%3A__SHELL_CHANNEL__%7Cfetch", goodHeaders());
  EXPECT_EQ(bodyText(*fetch), "\"missing channel id header\"");
  std::optional<LocalResponse> fetch7 =
      request("plugin%3A__SHELL_CHANNEL__%7Cfetch", with(goodHeaders(), "Shell-Channel-Id", "7"));
  EXPECT_EQ(bodyText(*fetch7), "\"data not found\"");
  // A non-numeric, out-of-range, negative or empty id is answered the same as a missing header.
  for (const char* malformed : {"x", "4294967296", "-1", ""}) {
    std::optional<LocalResponse> bad =
        request("plugin%3A__SHELL_CHANNEL__%7Cfetch", with(goodHeaders(), "Shell-Channel-Id", malformed));
    EXPECT_EQ(bodyText(*bad), "\"missing channel id header\"") << malformed;
  }
}

TEST_F(BridgeTest, AWrongKeyGetsNoReplyAndOneLine) {
  // A wrong key gets no protocol reply at all, and exactly one line goes to the error stream.
  EXPECT_FALSE(request("plugin%3Aapp%7Cversion", with(goodHeaders(kLocalPage), "Shell-Invoke-Key", "wrong")));
  EXPECT_EQ(errors.str(),
            "__SHELL_INVOKE_KEY__ expected the invoke key of this process but received wrong\n");
  errors.str("");

  // On the message transport a wrong key likewise runs no script; the newline in the received key
  // is logged as \x0a, so the log stays one line.
  post(message("plugin:app|version", json::object(), nullptr, "line\nbreak"), kLocalPage);
  EXPECT_TRUE(webview->scripts.empty());
  EXPECT_EQ(errors.str(),
            "__SHELL_INVOKE_KEY__ expected the invoke key of this process but received line\\x0abreak\n");
  // An empty key is read, and refused like any other wrong one.
  errors.str("");
  EXPECT_FALSE(request("plugin%3Aapp%7Cversion", with(goodHeaders(kLocalPage), "Shell-Invoke-Key", "")));
  EXPECT_EQ(errors.str(), "__SHELL_INVOKE_KEY__ expected the invoke key of this process but received \n");
}

// The command is the URL path without its leading slash, percent-decoded: the query is dropped, a
// second slash stays, a byte that is not valid UTF-8 becomes the bytes of U+FFFD, and an empty
// path gives an empty command.
TEST(ProtocolCommandText, IsThePathDecoded) {
  EXPECT_EQ(protocolCommandText("http://ipc.localhost/plugin%3Awindow%7Ctitle"), "plugin:window|title");
  EXPECT_EQ(protocolCommandText("http://ipc.localhost/plugin%3Aapp%7Cversion?x=1"), "plugin:app|version");
  EXPECT_EQ(protocolCommandText("http://ipc.localhost//echo"), "/echo");
  EXPECT_EQ(protocolCommandText("http://ipc.localhost/a%FFb"), "a\xEF\xBF\xBD"
                                                               "b");
  EXPECT_EQ(protocolCommandText("http://ipc.localhost"), "");
}

TEST_F(BridgeTest, MessageChannelRepliesRunInThePage) {
  // Replies go through runCallback: the ACL refusal to error id 12, the version to callback id 11,
  // and the fetch of the unstored id 7 to the error id.
  post(message("plugin:window|title"));
  post(message("plugin:app|version"), kLocalPage);
  post(message("plugin:__SHELL_CHANNEL__|fetch", nullptr, {{"headers", {{"Shell-Channel-Id", "7"}}}}));
  EXPECT_EQ(
      webview->scripts,
      (std::vector<std::string>{
          "window['__SHELL_INTERNALS__'].runCallback(12, \"Command plugin:window|title not allowed by ACL\")",
          "window['__SHELL_INTERNALS__'].runCallback(11, \"1.0.1\")",
          "window['__SHELL_INTERNALS__'].runCallback(12, \"data not found\")",
      }));
}

TEST_F(BridgeTest, MalformedMessagesGoToTheConsoleOnly) {
  // Unreadable JSON, a message without the key, callback ids below zero and above 32 bits, a
  // header name with a space, a header value with a newline, a short array and a bare string: each
  // must give exactly one console.error script in the page.
  const std::vector<std::string> texts = {
      "{",
      json{{"cmd", "x"}, {"callback", 1}, {"error", 2}, {"payload", nullptr}}.dump(),
      json{{"cmd", "x"}, {"callback", -1}, {"error", 2}, {"payload", nullptr}, {"__SHELL_INVOKE_KEY__", kKey}}
          .dump(),
      json{{"cmd", "x"},
           {"callback", 4294967296},
           {"error", 2},
           {"payload", nullptr},
           {"__SHELL_INVOKE_KEY__", kKey}}
          .dump(),
      message("echo", {}, {{"headers", {{"bad name", "v"}}}}).dump(),
      message("echo", {}, {{"headers", {{"X-Ok", "line\nbreak"}}}}).dump(),
      json::array({"echo", 1, 2, nullptr, nullptr}).dump(),
      "\"text\"",
  };
  for (const std::string& text : texts) {
    webview->scripts.clear();
    readBridgeMessage(context, "main", Url::parse(kLocalPage).unwrap(), text);
    ASSERT_EQ(webview->scripts.size(), 1u) << text;
    EXPECT_TRUE(webview->scripts[0].starts_with("console.error(\"")) << webview->scripts[0];
  }
  // Read directly, the bad header's error text names the header.
  Result<BridgeMessage> badHeader =
      parseBridgeMessage(message("echo", {}, {{"headers", {{"bad name", "v"}}}}).dump());
  EXPECT_NE(badHeader.error().message.find("bad name"), std::string::npos);

  // The array form of a good message is read too.
  webview->scripts.clear();
  // The array form is command, callback, error, payload, options and key, in that order; payload 5
  // comes back through callback 11.
  readBridgeMessage(context, "main", Url::parse(kLocalPage).unwrap(),
                    json::array({"echo", 11, 12, 5, nullptr, kKey}).dump());
  EXPECT_EQ(webview->scripts, (std::vector<std::string>{"window['__SHELL_INTERNALS__'].runCallback(11, 5)"}));
  // A web view that is gone drops the message.
  webview->scripts.clear();
  // When the label resolves to no web view, even an unreadable message is dropped without a
  // script, since there is no page to report to.
  readBridgeMessage(context, "side", Url::parse(kLocalPage).unwrap(), "{");
  EXPECT_TRUE(webview->scripts.empty());
}

TEST_F(BridgeTest, AFieldGivenTwiceMakesTheMessageMalformed) {
  // The second copy of a field would otherwise replace the first without a word.
  const std::string key = std::string("\"") + kKey + "\"";
  const std::string fields = R"("callback": 11, "error": 12, "payload": {}, "__SHELL_INVOKE_KEY__": )" + key;
  struct Case {
    std::string text;
    std::string field;
  };
  // Each text repeats exactly one known field, at the top level, inside options, or in the options
  // of the array form; the console message must name that field.
  const Case cases[] = {
      {R"({"cmd": "plugin:app|version", "cmd": "echo", )" + fields + "}", "cmd"},
      {R"({"cmd": "echo", "callback": 1, )" + fields + "}", "callback"},
      {R"({"cmd": "echo", )" + fields + R"(, "error": 1})", "error"},
      {R"({"cmd": "echo", "payload": 1, )" + fields + "}", "payload"},
      {R"({"cmd": "echo", )" + fields + R"(, "__SHELL_INVOKE_KEY__": "other"})", "__SHELL_INVOKE_KEY__"},
      {R"({"cmd": "echo", "options": null, "options": {}, )" + fields + "}", "options"},
      {R"({"cmd": "echo", "options": {"headers": {}, "headers": {"A": "b"}}, )" + fields + "}", "headers"},
      {R"({"cmd": "echo", "options": {"customProtocolIpcBlocked": true, "customProtocolIpcBlocked": false}, )" +
           fields + "}",
       "customProtocolIpcBlocked"},
      {R"(["echo", 11, 12, {}, {"headers": null, "headers": null}, )" + key + "]", "headers"},
  };
  for (const Case& c : cases) {
    webview->scripts.clear();
    readBridgeMessage(context, "main", Url::parse(kLocalPage).unwrap(), c.text);
    EXPECT_EQ(webview->scripts,
              (std::vector<std::string>{"console.error(\"duplicate field `" + c.field + "`\")"}))
        << c.text;
  }

  // Keys of the payload and of the headers are no fields; neither are unknown members.
  Result<BridgeMessage> read = parseBridgeMessage(
      R"({"cmd": "echo", "x": 1, "x": 2, "options": {"headers": {"A": "1", "A": "2"}, "other": 1, "other": 2},
          "callback": 11, "error": 12, "payload": {"a": 1, "a": 2}, "__SHELL_INVOKE_KEY__": )" +
      key + "}");
  ASSERT_TRUE(read) << read.error().message;
  // The later duplicate wins: payload key a is 2, and a single header A with value 2 remains.
  EXPECT_EQ(read->request.body, json({{"a", 2}}));
  EXPECT_EQ(read->request.headers, (std::vector<HttpHeader>{{"A", "2"}}));
  // In the array form the repeated "options" keys sit inside the payload, so they are payload
  // data, and the options element has headers only once, so the message is read.
  Result<BridgeMessage> arrayForm =
      parseBridgeMessage(R"(["echo", 11, 12, {"options": 1, "options": 2}, {"headers": {}}, )" + key + "]");
  EXPECT_TRUE(arrayForm) << arrayForm.error().message;
}

TEST_F(BridgeTest, BothTransportsTakeTheSameHeaderValues) {
  struct Case {
    std::string value;
    bool taken;
  };
  // Printable ASCII, a tab and the empty value are taken; each value is then tried on both
  // transports.
  std::vector<Case> cases;
  for (const char* value : {"plain text", "tab\there", ""})
    cases.push_back({value, true});
  // Controls, C1 controls (U+0085) and any other byte from 0x80 up.
  for (const char* value : {"\x7f", "\x01", "line\nbreak", "\xc2\x85", "\xc3\xa9", "\xe2\x80\xa8"})
    cases.push_back({value, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    // The protocol's key header is a plain header value: refused, or read and found wrong.
    std::optional<LocalResponse> answer =
        request("echo", with(goodHeaders(kLocalPage), "Shell-Invoke-Key", c.value));
    // A taken value is read as a key and found wrong, so no reply comes; a refused one is answered
    // with an error, so a reply comes.
    EXPECT_EQ(!answer, c.taken) << (answer ? bodyText(*answer) : "");
    Result<BridgeMessage> message =
        parseBridgeMessage(this->message("echo", {}, {{"headers", {{"Shell-Test", c.value}}}}).dump());
    // On the message side the same values must be taken or refused as header values, with a
    // refusal naming the header.
    EXPECT_EQ(bool(message), c.taken);
    if (!message) {
      EXPECT_EQ(message.error().message, "invalid value for header \"Shell-Test\"");
    }
  }
}

TEST_F(BridgeTest, MessageRepliesUseChannelsForObjectsAndBytes) {
  // The test shell's own channel queue, the one the bridge uses, so an id stored here can be
  // fetched by a posted message.
  ChannelDataQueue& queue = *test.shell().tryState<ChannelDataQueue>();
  // An object result goes through a callback channel, inline while it is small.
  post(message("echo", {{"a", 1}}), kLocalPage);
  EXPECT_EQ(webview->scripts.back(), "window['__SHELL_INTERNALS__'].runCallback(11, {\"a\":1})");
  // With the protocol blocked, the plain reply script is used; strings never take a channel.
  post(message("echo", {{"a", 1}}, {{"customProtocolIpcBlocked", true}}), kLocalPage);
  EXPECT_EQ(webview->scripts.back(), "window['__SHELL_INTERNALS__'].runCallback(11, {\"a\":1})");

  // Raw bytes stored for the page come back from the fetch as an array of numbers.
  const std::uint32_t id = queue.storeNext("main", json::binary({1, 2, 255}));
  post(message("plugin:__SHELL_CHANNEL__|fetch", nullptr,
               {{"headers", {{"Shell-Channel-Id", std::to_string(id)}}}}));
  EXPECT_EQ(webview->scripts.back(), "window['__SHELL_INTERNALS__'].runCallback(11, [1,2,255])");
  post(message("plugin:__SHELL_CHANNEL__|fetch", nullptr,
               {{"headers", {{"Shell-Channel-Id", std::to_string(id)}}}}));
  EXPECT_EQ(webview->scripts.back(), "window['__SHELL_INTERNALS__'].runCallback(12, \"data not found\")");

  // A large object is stored and fetched by the page.
  post(message("echo", {{"text", std::string(9000, 'x')}}), kLocalPage);
  EXPECT_EQ(webview->scripts.back(),
            "window['__SHELL_INTERNALS__'].invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { "
            "'Shell-Channel-Id': '" +
                std::to_string(id + 1) +
                "' } }).then((response) => window['__SHELL_INTERNALS__'].runCallback(11, response))"
                ".catch((failure) => console.error(failure))");
  EXPECT_EQ(queue.take("main", id + 1), (json{{"text", std::string(9000, 'x')}}));
}

TEST(ReplyScript, UsesParseFormForLargeObjectsOnly) {
  const std::string prefix = "window['__SHELL_INTERNALS__'].runCallback(1, ";
  // Builds an object of exactly size bytes: {"k":""} is 8 characters, so size - 8 letters fill it
  // out.
  const auto objectOfSize = [](std::size_t size) {
    std::string text = "{\"k\":\"" + std::string(size - 8, 'a') + "\"}";
    return text;
  };
  const std::string exact = objectOfSize(kParseFormThreshold);
  ASSERT_EQ(exact.size(), kParseFormThreshold);
  // At exactly kParseFormThreshold the object is still written into the script as literal JSON.
  EXPECT_EQ(replyScript(1, 2, exact), prefix + exact + ")");
  // Above the threshold the object is passed as a single-quoted JSON.parse string, so its text is
  // escaped once more: ' becomes \' and each backslash is doubled.
  const std::string larger = "{\"k\":\"'\\\\" + std::string(kParseFormThreshold, 'a') + "\"}";
  EXPECT_EQ(replyScript(1, 2, larger),
            prefix + "JSON.parse('{\"k\":\"\\'\\\\\\\\" + std::string(kParseFormThreshold, 'a') + "\"}'))");
  // A string is never put in parse form, however long.
  const std::string longString = "\"" + std::string(kParseFormThreshold + 5, 'a') + "\"";
  EXPECT_EQ(replyScript(1, 2, longString), prefix + longString + ")");
  // Text that is not JSON goes to the error callback with the reader's message.
  EXPECT_TRUE(replyScript(1, 2, "").starts_with("window['__SHELL_INTERNALS__'].runCallback(2, \""));
  EXPECT_TRUE(replyScript(1, 2, "{").starts_with("window['__SHELL_INTERNALS__'].runCallback(2, \""));
}

TEST(ChannelMessages, SmallDataGoesInlineAndLargeDataIsStored) {
  ChannelDataQueue queue;
  auto webview = std::make_shared<FakeWebview>();
  // A page channel wraps data as message objects with a running index; a callback channel passes
  // the value alone.
  BridgeChannel page{BridgeChannel::Kind::Page, 40, webview};
  BridgeChannel callback{BridgeChannel::Kind::Callback, 41, webview};
  const auto fetchScript = [](std::uint32_t dataId, const std::string& argument) {
    return "window['__SHELL_INTERNALS__'].invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { "
           "'Shell-Channel-Id': '" +
           std::to_string(dataId) + "' } }).then((response) => window['__SHELL_INTERNALS__'].runCallback(" +
           argument + ")).catch((failure) => console.error(failure))";
  };

  // Two bytes go inline as a Uint8Array buffer at index 0; each page message advances the index by
  // one.
  ASSERT_TRUE(sendChannelMessage(queue, page, json::binary({7, 8})));
  EXPECT_EQ(
      webview->scripts.back(),
      "window['__SHELL_INTERNALS__'].runCallback(40, { message: new Uint8Array([7,8]).buffer, index: 0 })");
  // 1023 bytes still go inline, at index 1; 1024 bytes are stored under id 0, and the page is told
  // to fetch them as index 2.
  ASSERT_TRUE(sendChannelMessage(queue, page, json::binary(json::binary_t::container_type(1023, 1))));
  EXPECT_TRUE(
      webview->scripts.back().starts_with("window['__SHELL_INTERNALS__'].runCallback(40, { message: new"));
  ASSERT_TRUE(sendChannelMessage(queue, page, json::binary(json::binary_t::container_type(1024, 1))));
  EXPECT_EQ(webview->scripts.back(), fetchScript(0, "40, { message: response, index: 2 }"));
  EXPECT_EQ(queue.take("main", 0), json::binary(json::binary_t::container_type(1024, 1)));

  const json inlineText = std::string(8189, 'x'); // 8191 bytes with its quotation marks
  // A JSON text of 8191 bytes goes inline; one more character makes 8192 bytes, which are stored
  // under the next id, 1.
  ASSERT_TRUE(sendChannelMessage(queue, callback, inlineText));
  EXPECT_EQ(webview->scripts.back(),
            "window['__SHELL_INTERNALS__'].runCallback(41, " + inlineText.dump() + ")");
  ASSERT_TRUE(sendChannelMessage(queue, callback, json(std::string(8190, 'x'))));
  EXPECT_EQ(webview->scripts.back(), fetchScript(1, "41, response"));
  EXPECT_EQ(queue.take("main", 1), json(std::string(8190, 'x')));
  // take removes the entry, so a second take of id 1 finds nothing.
  EXPECT_FALSE(queue.take("main", 1));

  // The end marker takes the page channel's next index, 3, after its three messages.
  ASSERT_TRUE(sendChannelEnd(page));
  EXPECT_EQ(webview->scripts.back(),
            "window['__SHELL_INTERNALS__'].runCallback(40, { end: true, index: 3 })");
}

TEST(ChannelDataQueue, NextIdsSkipStoredEntries) {
  ChannelDataQueue queue;
  queue.store("main", 1, json(1));
  // storeNext counts from 0 for each label and skips ids already filled by store: with 1 stored,
  // "main" gets 0 and then 2, while "side" starts again at 0.
  EXPECT_EQ(queue.storeNext("main", json(0)), 0u);
  EXPECT_EQ(queue.storeNext("main", json(2)), 2u);
  EXPECT_EQ(queue.storeNext("side", json(0)), 0u);
}

TEST(PageBridgeScripts, RunInTheirFixedOrderWithTheirValues) {
  TestShell test;
  std::vector<PageScript> scripts = pageBridgeScripts(test.shell().state(), {"main", "main", false});
  // One mark per script, in the order pageBridgeScripts returns them: a piece of text the script
  // must contain, and whether the script is limited to the main frame.
  const std::vector<std::pair<std::string, bool>> marks = {
      {"Object.defineProperty(window, 'isShell'", true},
      {"JSON.parse('\"0123456789abcdefghij\"')", true},
      {"currentWindow: { label: \"main\" }", true},
      {"deepFreeze(JSON.parse('{\"pattern\":\"brownfield\"}'))", true},
      {"window.__SHELL_INTERNALS__.plugins, 'path'", false},
      {"__SHELL_EVENT_PLUGIN_INTERNALS__", false},
      {"data-shell-drag-region", false},
  };
  ASSERT_EQ(scripts.size(), marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_NE(scripts[i].script.find(marks[i].first), std::string::npos) << i;
    EXPECT_EQ(scripts[i].mainFrameOnly, marks[i].second) << i;
    // No __RAW_ or __TEMPLATE_ placeholder may remain, so every value the templates take has been
    // filled in.
    EXPECT_EQ(scripts[i].script.find("__RAW_"), std::string::npos) << i;
    EXPECT_EQ(scripts[i].script.find("__TEMPLATE_"), std::string::npos) << i;
  }
  // The fifth script is wrapped in two nested function expressions.
  EXPECT_TRUE(scripts[4].script.starts_with("(function () { ;(function () {"));
  EXPECT_TRUE(scripts[4].script.ends_with(" })();"));
  // The fourth script, as the test shell builds it, has no prototype freeze and names http;
  // bridgeWrapperScript called with true for both flags adds the freeze and names https.
  const std::string& wrapper = scripts[3].script;
  EXPECT_EQ(wrapper.find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_NE(wrapper.find("JSON.parse('\"http\"')"), std::string::npos);
  const std::string switchedOn = bridgeWrapperScript(true, "brownfield", true);
  EXPECT_NE(switchedOn.find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_NE(switchedOn.find("JSON.parse('\"https\"')"), std::string::npos);
}

TEST(WebViewBridge, ConnectsTheWebViewsProtocolAndMessagesToThePipeline) {
  // XDG_DATA_HOME is pointed at a folder of this process under the temp directory before the shell
  // is made; the test removes that folder when it reaches its end.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("palmora-bridge-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  TestShell test;
  FakeWebEngine engine;
  const MainWindowSettings& settings = test.shell().definition().config.app.windows.at(0);
  // With shellWebViewBridge the fake web view's protocol requests and posted messages reach the
  // bridge pipeline, and its seven page scripts are installed.
  Result<NativeWindowId> window = createMainWindow(test.shell(), engine, settings, shellWebViewBridge);
  ASSERT_TRUE(window) << window.error().message;
  std::shared_ptr<FakeWebView> webView = engine.webViewIn(*window);
  ASSERT_EQ(webView->attributes().pageScripts.size(), 7u);
  const auto call = [&](const std::string& command, const std::string& origin, const std::string& key) {
    std::optional<WebResponse> answer;
    EXPECT_TRUE(webView->request("POST", "http://ipc.localhost/" + command,
                                 {{"Content-Type", "application/json"},
                                  {"Shell-Invoke-Key", key},
                                  {"Origin", origin},
                                  {"Shell-Callback", "1"},
                                  {"Shell-Error", "2"}},
                                 {}, [&](WebResponse response) { answer = std::move(response); }));
    return answer ? std::string(answer->body.begin(), answer->body.end()) : "<no reply>";
  };
  // Until the window is registered under a label, a request cannot be matched to its web view.
  EXPECT_EQ(call("plugin%3Aapp%7Cversion", kLocalPage, kKey), "failed to acquire webview reference");
  WindowEntry entry;
  entry.label = "main";
  test.shell().state().windows.insert(*window, entry); // as the ready turn does

  EXPECT_EQ(call("plugin%3Awindow%7Ctitle", kHostedPage, kKey),
            "\"Command plugin:window|title not allowed by ACL\"");
  EXPECT_EQ(call("plugin%3Aapp%7Cversion", kLocalPage, kKey), "\"1.0.1\"");
  // With a wrong key the reply callback never runs.
  EXPECT_EQ(call("plugin%3Aapp%7Cversion", kLocalPage, "wrong"), "<no reply>");

  webView->postMessage("https://app.palmora.example/ledger", json{{"cmd", "plugin:window|title"},
                                                                  {"callback", 1},
                                                                  {"error", 2},
                                                                  {"payload", {}},
                                                                  {"__SHELL_INVOKE_KEY__", kKey}}
                                                                 .dump());
  // The posted message is answered only while the loop runs; the exit task posted here ends the
  // run once the loop reaches it.
  test.loop.post([&] { test.loop.exit(0); });
  test.loop.run([] {});
  std::vector<std::string> scripts = webView->executedScripts();
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(
      scripts.back(),
      "window['__SHELL_INTERNALS__'].runCallback(2, \"Command plugin:window|title not allowed by ACL\")");
  std::filesystem::remove_all(home);
}

} // namespace
} // namespace palmora
