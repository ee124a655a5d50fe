// Entry of the Palmora desktop client: the start-up sequence, then the event loop until the
// application ends.

#include <optional>
#include <string>

#include "definition/app_definition.h"
#include "platform/event_loop.h"
#include "platform/fake_window_layer.h"
#include "shell/definition_build_thread.h"
#include "shell/invoke_key.h"
#include "shell/run_loop.h"
#include "shell/shell_builder.h"
#include "support/panic.h"
#include "update/bundle_kind.h"
#include "update/startup_update_task.h"
#include "update/updater_plugin.h"

namespace palmora {
namespace {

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
  // Windows are not drawn by this build yet: the window layer keeps them in memory.
  FakeWindowLayer windowLayer(loop);
  std::unique_ptr<App> app = builder.build(std::move(*definition), loop, windowLayer);
  runShell(*app);
}

} // namespace
} // namespace palmora

int main() {
  palmora::installPanicRuntime();
  palmora::startShell();
}
