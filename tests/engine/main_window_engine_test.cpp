// The main window as the shell creates it, in a real headless browser.

#include "shell/main_window.h"

#include <gtest/gtest.h>

#include "engine_run.h"
#include "shell/shell_builder.h"
#include "update/updater_plugin.h"

namespace palmora {
namespace {

// A shell around the compiled-in definition whose main window shows `url`, created on the
// loop's first turn; runs until the page has posted a message.
struct ShellInEngine {
  explicit ShellInEngine(WindowUrl url) {
    ::setenv("XDG_DATA_HOME", run.dataFolder().c_str(), 1);
    AppDefinition definition = buildAppDefinition(compiledAssetTable());
    entry = definition.config.app.windows.at(0);
    entry.url = std::move(url);
    definition.config.app.windows.at(0) = entry;
    ShellBuilder builder("0123456789abcdefghij");
    builder.addPlugin(makeUpdaterPlugin());
    app = builder.build(std::move(definition), run.loop, *run.engine);
  }

  bool runUntilMessage(std::vector<PageScript> pageScripts = {}) {
    WebViewBridgeFactory bridge = [&](const ShellHandle&, const std::string&, const std::string&) {
      WebViewBridge made;
      made.pageScripts = pageScripts;
      made.onMessage = [&](const std::string& source, const std::string& text) {
        messages.push_back({source, text});
      };
      return made;
    };
    return run.runLoop(
        [&] {
          Result<NativeWindowId> window = createMainWindow(app->handle(), *run.engine, entry, bridge);
          if (!window) {
            failure = window.error().message;
            run.loop.exit(2);
          }
        },
        [&] { return !messages.empty(); }, std::chrono::seconds(60));
  }

  EngineRun run;
  MainWindowSettings entry;
  std::unique_ptr<App> app;
  std::vector<PostedMessage> messages;
  std::string failure;
};

TEST(MainWindowInEngine, TheLocalOriginServesTheOfflinePageToTheHostedPage) {
  TestServer server([](const TestRequest&) {
    return htmlPage(R"(<script>
      fetch('http://shell.localhost/')
        .then(r => r.text())
        .then(t => window.ipc.postMessage(t), e => window.ipc.postMessage('failed ' + e));
    </script>)");
  });
  ShellInEngine shell(Url::parse(server.url("/")).unwrap());
  ASSERT_TRUE(shell.runUntilMessage()) << shell.failure;
  EXPECT_EQ(shell.messages.at(0).sourceUrl, server.url("/"));
  EXPECT_NE(shell.messages.at(0).text.find("<title>Palmora</title>"), std::string::npos)
      << shell.messages.at(0).text;
  EXPECT_TRUE(std::filesystem::is_directory(shell.run.dataFolder() / "com.palmora.ledger"));
}

TEST(MainWindowInEngine, APageOfTheApplicationIsLoadedFromTheLocalOrigin) {
  ShellInEngine shell(AppPage{"index.html"});
  ASSERT_TRUE(shell.runUntilMessage(
      {{"addEventListener('DOMContentLoaded', () => window.ipc.postMessage(document.title))", true}}))
      << shell.failure;
  EXPECT_EQ(shell.messages.at(0).sourceUrl, "http://shell.localhost/index.html");
  EXPECT_EQ(shell.messages.at(0).text, "Palmora");
}

} // namespace
} // namespace palmora
