// The main window as the shell creates it, in a real headless browser.

#include "shell/main_window.h"

#include <gtest/gtest.h>

#include "engine_run.h"
#include "shell/shell_builder.h"
#include "update/updater_plugin.h"

namespace palmora {
namespace {

TEST(MainWindowInEngine, TheLocalOriginServesTheOfflinePageToTheHostedPage) {
  TestServer server([](const TestRequest&) {
    return htmlPage(R"(<script>
      fetch('http://shell.localhost/')
        .then(r => r.text())
        .then(t => window.ipc.postMessage(t), e => window.ipc.postMessage('failed ' + e));
    </script>)");
  });
  EngineRun run;
  ::setenv("XDG_DATA_HOME", run.dataFolder().c_str(), 1);
  AppDefinition definition = buildAppDefinition(compiledAssetTable());
  MainWindowSettings& entry = definition.config.app.windows.at(0);
  entry.url = Url::parse(server.url("/")).unwrap();
  ShellBuilder builder("0123456789abcdefghij");
  builder.addPlugin(makeUpdaterPlugin());
  std::unique_ptr<App> app = builder.build(definition, run.loop, *run.engine);

  std::vector<PostedMessage> messages;
  WebViewBridgeFactory bridge = [&](const ShellHandle&, const std::string&, const std::string&) {
    WebViewBridge made;
    made.onMessage = [&](const std::string& source, const std::string& text) {
      messages.push_back({source, text});
    };
    return made;
  };
  std::string failure;
  bool done = run.runLoop(
      [&] {
        Result<NativeWindowId> window = createMainWindow(app->handle(), *run.engine, entry, bridge);
        if (!window) {
          failure = window.error().message;
          run.loop.exit(2);
        }
      },
      [&] { return !messages.empty(); }, std::chrono::seconds(60));
  ASSERT_TRUE(done) << failure;
  EXPECT_EQ(messages.at(0).sourceUrl, server.url("/"));
  EXPECT_NE(messages.at(0).text.find("<title>Palmora</title>"), std::string::npos) << messages.at(0).text;
  EXPECT_TRUE(std::filesystem::is_directory(run.dataFolder() / "com.palmora.ledger"));
}

} // namespace
} // namespace palmora
