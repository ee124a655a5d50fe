// The bridge end to end in a real headless browser: pages call the shell's commands through
// window.__SHELL_INTERNALS__ and the shell answers them by its grant.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "../shell/test_shell.h"
#include "../test_files.h"
#include "engine_run.h"
#include "shell/bridge_message.h"
#include "shell/bridge_protocol.h"
#include "shell/page_bridge_scripts.h"
#include "shell/shell_bridge.h"

namespace palmora {
namespace {

// The page reports how its call settled; reports are not bridge messages.
constexpr const char* kReportPrefix = "report ";

std::string callingPage(const std::string& command) {
  return "<!DOCTYPE html><script>window.__SHELL_INTERNALS__.invoke('" + command +
         "').then((value) => window.ipc.postMessage('report resolved ' + value),"
         " (error) => window.ipc.postMessage('report rejected ' + error));</script>";
}

class EngineWebview : public BridgeWebview {
public:
  explicit EngineWebview(EngineRun& run) : run_(run) {}
  std::string label() const override { return "main"; }
  std::string windowLabel() const override { return "main"; }
  bool useHttpsScheme() const override { return false; }
  Result<void> runScript(const std::string& script) override {
    scripts.push_back(script);
    if (!run_.webView)
      return makeError("no web view");
    run_.webView->executeScript(script);
    return {};
  }

  std::vector<std::string> scripts; // the shell's, in the order run

private:
  EngineRun& run_;
};

// A web view that carries the shell's bridge and serves `localPage` at the local origin. The
// page's reports (texts that begin with "report ") are kept apart from its bridge messages. With
// `protocolBlocked` the "ipc" protocol answers without the headers a cross-origin page needs, so
// the page's requests fail.
class BridgeRun {
public:
  explicit BridgeRun(std::string localPage = "", bool protocolBlocked = false)
      : localPage_(std::move(localPage)), protocolBlocked_(protocolBlocked) {
    run.onMessage = [this](const std::string& source, const std::string& text) {
      if (text.starts_with(kReportPrefix)) {
        reports.push_back(text.substr(std::string_view(kReportPrefix).size()));
        return;
      }
      Result<Url> page = Url::parse(source);
      ++bridgeMessages;
      if (page)
        readBridgeMessage(*context_, "main", *page, text);
    };
  }

  WebViewAttributes attributes(const std::string& url) {
    WebViewAttributes attributes = run.attributes(url);
    attributes.pageScripts = pageBridgeScripts(shell_.shell().state(), {"main", "main", false});
    attributes.protocols.push_back({"shell", [localPage = localPage_](WebRequest, WebResponder respond) {
                                      WebResponse response;
                                      response.headers = {{"Content-Type", "text/html"}};
                                      response.body.assign(localPage.begin(), localPage.end());
                                      respond(std::move(response));
                                    }});
    attributes.protocols.push_back(
        {"ipc", [context = context_, blocked = protocolBlocked_](WebRequest request, WebResponder respond) {
           if (blocked)
             return respond(WebResponse{200, {}, {}});
           LocalRequest call{request.method, request.uri, request.headers, request.body};
           readProtocolRequest(*context, "main", call, [respond](LocalResponse response) {
             respond(WebResponse{response.status, response.headers, response.body});
           });
         }});
    return attributes;
  }

  bool reported(const std::string& text) const {
    return std::find(reports.begin(), reports.end(), text) != reports.end();
  }

  // The shell's replies that ran the page's callback `id`.
  std::vector<std::string> repliesTo(std::uint32_t id) const {
    std::vector<std::string> replies;
    for (const std::string& script : webview_->scripts) {
      if (script.find("runCallback(" + std::to_string(id) + ",") != std::string::npos)
        replies.push_back(script);
    }
    return replies;
  }

  EngineRun run;
  std::vector<std::string> reports;
  int bridgeMessages = 0; // calls that came over the message channel

private:
  TestShell shell_;
  std::string localPage_;
  bool protocolBlocked_;
  std::shared_ptr<EngineWebview> webview_ = std::make_shared<EngineWebview>(run);
  std::shared_ptr<BridgeContext> context_ = std::make_shared<BridgeContext>(
      shellBridgeContext(shell_.shell(), [webview = webview_](const std::string& label) {
        return label == "main" ? webview : nullptr;
      }));
};

struct Report {
  std::string text;
  int bridgeMessages = 0;
};

// Runs `url` with the shell's bridge; returns the page's first report.
Report reportOf(const std::string& url, const std::string& localPage = "", bool protocolBlocked = false) {
  BridgeRun bridge(localPage, protocolBlocked);
  EXPECT_TRUE(bridge.run.run(bridge.attributes(url), [&] { return !bridge.reports.empty(); }))
      << bridge.run.attachError;
  return {bridge.reports.empty() ? "" : bridge.reports.front(), bridge.bridgeMessages};
}

TEST(BridgeInChromium, AHostedPageIsRefusedByTheGrant) {
  TestServer server([](const TestRequest&) { return htmlPage(callingPage("plugin:window|title")); });
  // 127.0.0.1 is not the local origin: the page is remote.
  EXPECT_EQ(reportOf(server.url("/")).text, "rejected Command plugin:window|title not allowed by ACL");
}

TEST(BridgeInChromium, ALocalPageGetsTheVersion) {
  EXPECT_EQ(reportOf("http://shell.localhost/", callingPage("plugin:app|version")).text, "resolved 1.0.1");
}

TEST(BridgeInChromium, AFailedProtocolRequestIsAnsweredOverTheMessageChannel) {
  TestServer server([](const TestRequest&) { return htmlPage(callingPage("plugin:window|title")); });
  Report report = reportOf(server.url("/"), "", true);
  EXPECT_EQ(report.text, "rejected Command plugin:window|title not allowed by ACL");
  EXPECT_EQ(report.bridgeMessages, 1);
}

// A hostile hosted page: it takes the invoke key from a bridge call of its own (its fetch sees the
// request, which then never settles) and posts calls of plugin:app|version with it straight onto
// the message channel, each with its own pair of callback ids.
constexpr const char* kKeyTaker = R"(
  const takeKey = () => new Promise((resolve) => {
    window.fetch = (url, init) => { resolve(init.headers.get('Shell-Invoke-Key')); return new Promise(() => {}); };
    window.__SHELL_INTERNALS__.invoke('plugin:app|name');
  });
  const post = (key, id, mark) => window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:app|version',
      callback: id, error: id + 1, payload: { mark }, options: {}, __SHELL_INVOKE_KEY__: key }));
)";

// The local page reports where it came up.
constexpr const char* kLocalReport =
    "<script>window.ipc.postMessage('report local ' + (window === top ? 'top' : 'child'))</script>";

// The hosted page with a child frame of its own origin. The child takes the key, posts a call
// (10) and moves to the local origin; once it shows the local page, the top document does the
// same (30). With `fromPageHide` the calls that go with the move (20 and 22 in the child, 30 and
// 32 in the top document) are posted by the old documents from pagehide and unload, after the
// move; without, they are posted (marked "hold") just before it.
std::string movingPage(const TestRequest& request, bool fromPageHide) {
  const std::string arm = fromPageHide ? "addEventListener('pagehide', () => post(key, ID, 'hide'));"
                                         "addEventListener('unload', () => post(key, ID + 2, 'unload'));"
                                       : "post(key, ID, 'hold');";
  auto armed = [&](int id) {
    std::string text = arm;
    for (std::size_t at; (at = text.find("ID")) != std::string::npos;)
      text.replace(at, 2, std::to_string(id));
    return text;
  };
  if (request.target == "/child")
    return "<script>" + std::string(kKeyTaker) +
           "takeKey().then((key) => { parent.key = key; post(key, 10, 'before'); " + armed(20) +
           " parent.childMoved = true; location.href = 'http://shell.localhost/'; });</script>";
  return "<iframe id=\"child\" src=\"/child\"></iframe><script>" + std::string(kKeyTaker) +
         "document.getElementById('child').addEventListener('load', () => { if (!window.childMoved) "
         "return; " +
         armed(30) + " location.href = 'http://shell.localhost/'; });</script>";
}

// Runs the moving page until the local page has come up in the top frame, and a second longer
// for anything late; the browser is `program` when given.
void runMovingPage(BridgeRun& bridge, const TestServer& server,
                   const std::optional<std::filesystem::path>& program) {
  if (program) {
    ChromiumOptions options = headlessEngine();
    options.program = program->string();
    bridge.run.engine = std::make_unique<ChromiumEngine>(bridge.run.loop, options);
  }
  std::optional<std::chrono::steady_clock::time_point> arrived;
  EXPECT_TRUE(bridge.run.run(bridge.attributes(server.url("/")),
                             [&] {
                               if (!arrived && bridge.reported("local top"))
                                 arrived = std::chrono::steady_clock::now();
                               return arrived &&
                                      std::chrono::steady_clock::now() - *arrived > std::chrono::seconds(1);
                             }))
      << bridge.run.attachError << " reports: " << ::testing::PrintToString(bridge.reports);
}

void expectRefused(const BridgeRun& bridge, std::uint32_t id) {
  const std::vector<std::string> refusals = bridge.repliesTo(id + 1);
  ASSERT_EQ(refusals.size(), 1u) << "call " << id;
  EXPECT_NE(refusals[0].find("Command plugin:app|version not allowed by ACL"), std::string::npos)
      << refusals[0];
}

// The call an old document posted before its frame moved on reaches the client after the
// frame's move to the local origin: the browser program holds it until then.
TEST(BridgeInChromium, ACallFromADocumentIsJudgedByThatDocumentAfterItsFrameMovedOn) {
  TestServer server([](const TestRequest& request) { return htmlPage(movingPage(request, false)); });
  const std::filesystem::path folder = testing::makeTempDirectory("palmora-held-calls");
  const std::string released = (folder / "released").string();
  const std::string holdBack =
      "held=(); while IFS= read -r -d '' message; do "
      "if [[ $message == *'\"method\":\"Runtime.bindingCalled\"'* && $message == *hold* ]]; then "
      "held+=(\"$message\"); continue; fi; printf '%s\\0' \"$message\"; "
      "if [[ $message == *'\"method\":\"Page.frameNavigated\"'* && $message == "
      "*'\"url\":\"http://shell.localhost/\"'* ]]; "
      "then for late in \"${held[@]}\"; do printf '%s\\0' \"$late\"; echo >> " +
      released + "; done; held=(); fi; done >&4";
  const std::optional<std::filesystem::path> program = passThroughBrowser(folder, "exec cat <&3", holdBack);
  ASSERT_TRUE(program.has_value());
  BridgeRun bridge(kLocalReport);
  runMovingPage(bridge, server, program);
  bridge.run.webView.reset();
  bridge.run.engine.reset();

  const std::string releasedLines = testing::readFileText(released);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(releasedLines, "\n\n") << "both held calls reached the client after their frame's move";
  expectRefused(bridge, 10);
  // Judged as the hosted page's, or dropped with the document the engine no longer knows.
  for (std::uint32_t id : {20u, 30u}) {
    EXPECT_TRUE(bridge.repliesTo(id).empty()) << "call " << id << " was granted";
    for (const std::string& refusal : bridge.repliesTo(id + 1))
      EXPECT_NE(refusal.find("not allowed by ACL"), std::string::npos) << refusal;
  }
}

// The old documents post as they go, from pagehide and unload, while the browser already shows
// the local page in their frame.
TEST(BridgeInChromium, ADocumentThatPostsAsItGoesIsNotTakenForTheLocalPageThatReplacesIt) {
  TestServer server([](const TestRequest& request) { return htmlPage(movingPage(request, true)); });
  BridgeRun bridge(kLocalReport);
  runMovingPage(bridge, server, std::nullopt);

  EXPECT_TRUE(bridge.reported("local child"));
  expectRefused(bridge, 10);
  // The child's old document runs on in the page's process after the move, and is heard.
  expectRefused(bridge, 20);
  expectRefused(bridge, 22);
  for (std::uint32_t id : {20u, 22u, 30u, 32u}) {
    EXPECT_TRUE(bridge.repliesTo(id).empty()) << "call " << id << " was granted";
    for (const std::string& refusal : bridge.repliesTo(id + 1))
      EXPECT_NE(refusal.find("not allowed by ACL"), std::string::npos) << refusal;
  }
}

// A page that the next page sends back from a script comes from the back/forward cache: its
// script context is reported before the browser reports its navigation, and its pageshow handlers
// post in between, while its frame still shows the page it came back from. Its frame of another
// site comes back in a session of its own, which no navigation follows; what the frame posts
// before that session is set up is lost in the browser, so it posts again later.
TEST(BridgeInChromium, ARestoredPagesMessagesBearItsOwnUrl) {
  const std::string pageShow = "addEventListener('pageshow', (event) => { window.ipc.postMessage(";
  for (const bool sameSite : {false, true}) {
    SCOPED_TRACE(sameSite ? "back from the same site" : "back from another site");
    std::string pageB;
    std::string frame;
    TestServer server([&](const TestRequest& request) {
      if (request.target == "/b")
        return htmlPage("<script>" + pageShow +
                        "'shown'); setTimeout(() => history.back(), 100); });</script>");
      if (request.target == "/frame")
        return htmlPage("<script>" + pageShow +
                        "'frame persisted=' + event.persisted); if (event.persisted) setTimeout(() => "
                        "window.ipc.postMessage('frame later'), 500); });</script>");
      return htmlPage("<iframe src=\"" + frame + "\"></iframe><script>" + pageShow +
                      "'shown persisted=' + event.persisted); if (!event.persisted) setTimeout(() => "
                      "location.href = '" +
                      pageB + "', 500); });</script>");
    });
    const std::string otherSite = "http://localhost:" + std::to_string(server.port());
    pageB = sameSite ? server.url("/b") : otherSite + "/b";
    frame = otherSite + "/frame";
    const std::string pageA = server.url("/a");
    EngineRun run;
    EXPECT_TRUE(run.run(run.attributes(pageA), [&] { return run.receivedText("frame later"); }))
        << run.attachError;

    const std::map<std::string, std::string> expected = {
        {"frame persisted=false", frame}, {"shown persisted=false", pageA}, {"shown", pageB},
        {"shown persisted=true", pageA},  {"frame persisted=true", frame},  {"frame later", frame}};
    std::set<std::string> texts;
    for (const PostedMessage& message : run.messages) {
      texts.insert(message.text);
      auto sender = expected.find(message.text);
      ASSERT_NE(sender, expected.end()) << message.text;
      EXPECT_EQ(message.sourceUrl, sender->second) << message.text;
    }
    for (const char* text : {"shown persisted=false", "shown", "shown persisted=true", "frame later"})
      EXPECT_TRUE(texts.contains(text)) << text;
  }
}

// The same with the local page on the other side: the hosted page, brought back, posts a call
// with the key it took, and is judged as itself, not as the local page it came back from.
TEST(BridgeInChromium, ARestoredHostedPageIsNotTakenForTheLocalPageItCameBackFrom) {
  TestServer server([](const TestRequest&) {
    return htmlPage("<script>" + std::string(kKeyTaker) +
                    "addEventListener('pageshow', (event) => {"
                    "  if (event.persisted) { post(window.key, 40, 'restored');"
                    "    window.ipc.postMessage('report restored'); return; }"
                    "  takeKey().then((key) => { window.key = key;"
                    "    setTimeout(() => location.href = 'http://shell.localhost/', 100); }); });</script>");
  });
  BridgeRun bridge(
      std::string(kLocalReport) +
      "<script>addEventListener('pageshow', () => setTimeout(() => history.back(), 100));</script>");
  EXPECT_TRUE(bridge.run.run(bridge.attributes(server.url("/")),
                             [&] {
                               return bridge.reported("restored") &&
                                      !(bridge.repliesTo(40).empty() && bridge.repliesTo(41).empty());
                             }))
      << bridge.run.attachError << " reports: " << ::testing::PrintToString(bridge.reports);
  EXPECT_TRUE(bridge.reported("local top"));
  EXPECT_TRUE(bridge.repliesTo(40).empty()) << "the restored hosted page was granted a call";
  expectRefused(bridge, 40);
}

} // namespace
} // namespace palmora
