// The desktop switches between dark and light while the client runs: a page of the application
// that listens for its window's theme changes hears each switch, in order. A real browser on a
// display and a session bus of the test's own, whose settings portal the test drives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../desktop/fake_desktop_session.h"
#include "../shell/asset_table_builder.h"
#include "../test_files.h"
#include "engine_run.h"
#include "shell/main_window.h"
#include "shell/run_loop.h"
#include "shell/shell_builder.h"
#include "shell/web_view_bridge.h"
#include "update/updater_plugin.h"

namespace palmora {
namespace {

using testing::AssetTableBuilder;
using testing::DesktopColorScheme;
using testing::eventually;
using testing::FakeDesktopSession;

constexpr const char* kReportPrefix = "report ";

// Listens through the bridge, as an application page does, and reports over its message channel
// everything it has heard so far, in the order heard.
constexpr const char* kListeningPage = R"(<!doctype html><title>Palmora</title><script>
  const heard = [];
  const report = (text) => window.ipc.postMessage('report ' + text);
  const internals = window.__SHELL_INTERNALS__;
  const handler = internals.transformCallback((event) => {
    heard.push(event.event + ' ' + event.payload);
    report(heard.join(','));
  });
  internals.invoke('plugin:event|listen',
                   { event: 'shell://theme-changed', target: { kind: 'Window', label: 'main' }, handler })
    .then(() => report('listening'), (error) => report('refused ' + error));
</script>)";

// The shell's own bridge, with the page's reports taken out of its message channel.
WebViewBridgeFactory bridgeReportingTo(std::function<void(std::string)> record) {
  return [record](const ShellHandle& shell, const std::string& window, const std::string& webview) {
    WebViewBridge made = shellWebViewBridge(shell, window, webview);
    made.onMessage = [record, shellsOwn = made.onMessage](const std::string& source,
                                                          const std::string& text) {
      if (text.starts_with(kReportPrefix))
        record(text.substr(std::string_view(kReportPrefix).size()));
      else
        shellsOwn(source, text);
    };
    return made;
  };
}

TEST(DesktopTheme, APageHearsEachSwitchOfTheDesktopBetweenDarkAndLight) {
  VirtualDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << "no X server could be started";
  FakeDesktopSession desktop(DesktopColorScheme::Light);
  ASSERT_FALSE(desktop.busAddress().empty()) << "no session bus with a settings portal could be started";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", desktop.busAddress().c_str(), 1);

  std::mutex lock;
  std::vector<std::string> reports;
  auto record = [&](std::string report) {
    std::lock_guard guard(lock);
    reports.push_back(std::move(report));
  };
  auto reported = [&](const std::string& text) {
    return eventually([&] {
      std::lock_guard guard(lock);
      return std::find(reports.begin(), reports.end(), text) != reports.end();
    });
  };

  EngineRun run;
  run.engine = std::make_unique<ChromiumEngine>(run.loop, ChromiumOptions{});
  ::setenv("XDG_DATA_HOME", run.dataFolder().c_str(), 1);
  AssetTableBuilder assets;
  assets.page("/index.html", kListeningPage);
  AppDefinition definition = buildAppDefinition(assets.build());
  definition.config.app.windows.at(0).url = AppPage{"index.html"};
  ShellBuilder builder("0123456789abcdefghij");
  builder.addPlugin(makeUpdaterPlugin());
  std::unique_ptr<App> app = builder.build(std::move(definition), run.loop, *run.engine);
  app->setMainWindowCreator([&](ShellHandle& shell, const MainWindowSettings& settings) {
    return createMainWindow(shell, *run.engine, settings, bridgeReportingTo(record));
  });

  // Each switch once the page has heard the one before.
  const std::vector<std::pair<DesktopColorScheme, std::string>> switches{{DesktopColorScheme::Dark, "dark"},
                                                                         {DesktopColorScheme::Light, "light"},
                                                                         {DesktopColorScheme::Dark, "dark"}};
  std::string allHeard;
  std::thread desktopUser([&] {
    bool heard = reported("listening");
    for (const auto& [scheme, payload] : switches) {
      if (!heard)
        break;
      desktop.setColorScheme(scheme);
      allHeard += (allHeard.empty() ? "" : ",") + std::string("shell://theme-changed ") + payload;
      heard = reported(allHeard);
    }
    run.loop.post([&] { run.loop.exit(0); });
  });
  EXPECT_EQ(app->run(), 0);
  desktopUser.join();

  std::lock_guard guard(lock);
  ASSERT_FALSE(reports.empty()) << "the page never reported";
  EXPECT_EQ(reports.front(), "listening");
  EXPECT_EQ(reports.back(),
            "shell://theme-changed dark,shell://theme-changed light,shell://theme-changed dark");
}

} // namespace
} // namespace palmora
