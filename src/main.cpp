// Entry of the Palmora desktop client: the start-up sequence, then the event loop until the
// application ends.

#include <chrono>
#include <optional>
#include <string>

#include "definition/app_definition.h"
#include "platform/chromium_engine.h"
#include "platform/event_loop.h"
#include "platform/termination_signals.h"
#include "shell/definition_build_thread.h"
#include "shell/invoke_key.h"
#include "shell/main_window.h"
#include "shell/run_loop.h"
#include "shell/shell_builder.h"
#include "shell/web_view_bridge.h"
#include "support/panic.h"
#include "update/bundle_kind.h"
#include "update/startup_update_task.h"
#include "update/updater_plugin.h"

namespace palmora {
namespace {

constexpr std::chrono::seconds kEngineEndBound{10};

std::optional<std::string> runningBundleType() {
  std::optional<BundleKind> kind = readBundleKind();
  if (!kind)
    return std::nullopt;
  std::optional<std::string_view> name = bundleName(*kind);
  return name ? std::optional<std::string>(*name) : std::nullopt;
}

[[noreturn]] void startShell() {
  ShellBuilder builder(makeInvokeKey());
  builder.bundleType = runningBundleType;
  builder.addPlugin(makeUpdaterPlugin());
  builder.setupHook = startUpdateTask;

  std::optional<AppDefinition> definition;
  runOnDefinitionBuildThread([&definition] { definition = buildAppDefinition(compiledAssetTable()); });

  EventLoop loop;
  // The engine probes for the browser once, as the loop is created.
  ChromiumEngine engine(loop);
  // Asked to end from outside, the client lets the engine write its profile first.
  TerminationSignals signals(loop, [&engine](int signal) {
    engine.endBeforeProcessExit(kEngineEndBound);
    endBySignal(signal);
  });
  std::unique_ptr<App> app = builder.build(std::move(*definition), loop, engine);
  app->setMainWindowCreator([&engine](ShellHandle& shell, const MainWindowSettings& settings) {
    return createMainWindow(shell, engine, settings, shellWebViewBridge);
  });
  runShell(*app);
}

} // namespace
} // namespace palmora

int main() {
  palmora::blockTerminationSignals();
  palmora::installPanicRuntime();
  palmora::startShell();
}
