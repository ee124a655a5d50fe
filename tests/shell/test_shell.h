/*
 * TestShell wires an EventLoop, a FakeWindowLayer driven by that loop and an App built by
 * ShellBuilder with the updater plug-in and any extra plug-ins. Every script the shell would run
 * in a page is recorded in a lock-guarded list instead. Tests post work to loop, call app->run()
 * and then inspect layer, shell() and pageScripts().
 */
#pragma once
// A shell built from the compiled-in definition on a fake window layer, for tests of the turns.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "definition/app_definition.h"
#include "platform/event_loop.h"
#include "platform/fake_window_layer.h"
#include "shell/run_loop.h"
#include "shell/shell_builder.h"
#include "update/updater_plugin.h"

namespace palmora {

inline AppDefinition compiledDefinition() {
  return buildAppDefinition(compiledAssetTable());
}

// A definition whose window list holds one created entry per label.
inline AppDefinition definitionWithWindows(const std::vector<std::string>& labels) {
  AppDefinition definition = compiledDefinition();
  // at(0) throws if the definition holds no window; the first entry's settings are copied for each
  // label.
  MainWindowSettings first = definition.config.app.windows.at(0);
  definition.config.app.windows.clear();
  for (const std::string& label : labels) {
    MainWindowSettings window = first;
    window.label = label;
    definition.config.app.windows.push_back(window);
  }
  return definition;
}

// Members are declared loop, layer, app, so layer gets a constructed loop and app is destroyed
// before the layer and loop it uses.
struct TestShell {
  explicit TestShell(AppDefinition definition = compiledDefinition(), SetupHook hook = {},
                     std::vector<std::shared_ptr<Plugin>> extraPlugins = {}) {
    ShellBuilder builder("0123456789abcdefghij");
    if (hook)
      builder.setupHook = std::move(hook);
    builder.bundleType = [] { return std::optional<std::string>("nsis"); };
    builder.addPlugin(makeUpdaterPlugin());
    for (auto& plugin : extraPlugins)
      builder.addPlugin(std::move(plugin));
    app = builder.build(std::move(definition), loop, layer);
    // The runner is replaced after build so page scripts are recorded; the lock allows calls from
    // any thread.
    app->handle().state().setPageScriptRunner([this](const std::string& webview, const std::string& script) {
      std::lock_guard lock(scriptsLock);
      scripts.emplace_back(webview, script);
    });
  }

  ShellHandle& shell() { return app->handle(); }

  // Returns a copy under the lock, so callers iterate without holding it.
  std::vector<std::pair<std::string, std::string>> pageScripts() {
    std::lock_guard lock(scriptsLock);
    return scripts;
  }

  EventLoop loop;
  FakeWindowLayer layer{loop};
  std::unique_ptr<App> app;
  std::mutex scriptsLock;
  std::vector<std::pair<std::string, std::string>> scripts;
};

} // namespace palmora
