// The bridge end to end in a real headless browser: pages call the shell's commands through
// window.__SHELL_INTERNALS__ and the shell answers them by its grant.

#include <gtest/gtest.h>

#include "../shell/test_shell.h"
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
    if (!run_.webView)
      return makeError("no web view");
    run_.webView->executeScript(script);
    return {};
  }

private:
  EngineRun& run_;
};

struct Report {
  std::string text;
  int bridgeMessages = 0; // calls that came over the message channel
};

// Runs `url` in a web view that carries the shell's bridge (and serves `localPage` at the local
// origin); returns the page's report. With `protocolBlocked` the "ipc" protocol answers without
// the headers a cross-origin page needs, so the page's requests fail.
Report reportOf(const std::string& url, const std::string& localPage = "", bool protocolBlocked = false) {
  TestShell shell;
  EngineRun run;
  auto webview = std::make_shared<EngineWebview>(run);
  auto context = std::make_shared<BridgeContext>(shellBridgeContext(
      shell.shell(), [webview](const std::string& label) { return label == "main" ? webview : nullptr; }));
  WebViewAttributes attributes = run.attributes(url);
  attributes.pageScripts = pageBridgeScripts(shell.shell().state(), {"main", "main", false});
  attributes.protocols.push_back({"shell", [localPage](WebRequest, WebResponder respond) {
                                    WebResponse response;
                                    response.headers = {{"Content-Type", "text/html"}};
                                    response.body.assign(localPage.begin(), localPage.end());
                                    respond(std::move(response));
                                  }});
  attributes.protocols.push_back(
      {"ipc", [context, protocolBlocked](WebRequest request, WebResponder respond) {
         if (protocolBlocked)
           return respond(WebResponse{200, {}, {}});
         LocalRequest call{request.method, request.uri, request.headers, request.body};
         readProtocolRequest(*context, "main", call, [respond](LocalResponse response) {
           respond(WebResponse{response.status, response.headers, response.body});
         });
       }});
  Report report;
  run.onMessage = [&](const std::string& source, const std::string& text) {
    if (text.starts_with(kReportPrefix)) {
      report.text = text.substr(std::string_view(kReportPrefix).size());
      return;
    }
    Result<Url> page = Url::parse(source);
    ++report.bridgeMessages;
    if (page)
      readBridgeMessage(*context, "main", *page, text);
  };
  EXPECT_TRUE(run.run(std::move(attributes), [&] { return !report.text.empty(); })) << run.attachError;
  return report;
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

} // namespace
} // namespace palmora
