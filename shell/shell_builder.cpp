#include "shell/shell_builder.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/process_command_line.h"
#include "shell/channel_data_queue.h"
#include "shell/command_sets/builtin_command_sets.h"
#include "shell/page_scripts.h"
#include "shell/process_arguments.h"
#include "shell/script_template.h"
#include "support/panic.h"

namespace palmora {
namespace {

constexpr const char* kBrowserFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The message is the shared start-up failure text, then the diagnostic form of the error.
[[noreturn]] void failStartup(const PluginInitializationError& error) {
  panic(std::string(kStartupFailureText) + ": " + error.diagnostic());
}

void applyFixedRuntime(const AppDefinition& definition) {
  std::optional<std::string> folder = fixedRuntimeBrowserFolder(
      definition.config.packaging.windows.webviewInstallMode, runningExecutablePath());
  if (!folder)
    return;
  // Any value already in the environment is overwritten; failure is fatal and reports errno's
  // text.
  if (::setenv(kBrowserFolderVariable, folder->c_str(), 1) != 0) {
    panic(std::string("failed to set the environment variable ") + kBrowserFolderVariable + " to " + *folder +
          ": " + std::strerror(errno));
  }
}

PluginSettingsLookup settingsOf(const AppDefinition& definition) {
  // The lookup captures the definition by reference, so it must not outlive the state that holds
  // it. A plug-in with no entry gets JSON null.
  return [&definition](std::string_view name) -> nlohmann::ordered_json {
    auto entry = definition.config.plugins.find(std::string(name));
    return entry == definition.config.plugins.end() ? nlohmann::ordered_json(nullptr) : entry->second;
  };
}

} // namespace

std::string renderInvokeScript(const std::string& invokeKey) {
  // The raw function text goes in unchanged; the other three values become JSON.parse literals, so
  // the invoke key reaches the page as a string value.
  return renderScriptTemplate(
      embedded_text::kInvokeScriptTemplate,
      {
          {"__RAW_process_ipc_message_fn__", std::string(embedded_text::kProcessIpcMessageFunction)},
          {"__TEMPLATE_os_name__", "windows"},
          {"__TEMPLATE_fetch_channel_data_command__", "plugin:__SHELL_CHANNEL__|fetch"},
          {"__TEMPLATE_invoke_key__", invokeKey},
      });
}

Result<void> checkPluginName(std::string_view name) {
  if (name == "core" || name == "shell") {
    return makeError("ReservedPluginName(" + quoteForDiagnostic(name) + ")", "ReservedPluginName");
  }
  return {};
}

std::optional<std::string> fixedRuntimeBrowserFolder(const WebView2InstallMode& mode,
                                                     std::string_view executablePath) {
  const FixedRuntime* fixed = std::get_if<FixedRuntime>(&mode);
  if (!fixed)
    return std::nullopt;
  std::filesystem::path executable(executablePath);
  // A bare file name has no parent path, so no folder can be formed. For example, "/opt/app/app"
  // with path "runtime" gives "/opt/app/runtime".
  if (executablePath.empty() || !executable.has_parent_path())
    return std::nullopt;
  return (executable.parent_path() / fixed->path).string();
}

ShellBuilder::ShellBuilder(std::string key)
    : invokeKey(std::move(key)), invokeScript(renderInvokeScript(invokeKey)) {}

void ShellBuilder::addPlugin(std::shared_ptr<Plugin> plugin) {
  Result<void> valid = checkPluginName(plugin->name());
  if (!valid)
    panic("valid plugin: " + valid.error().message);
  plugins->add(std::move(plugin));
}

std::unique_ptr<App> ShellBuilder::build(AppDefinition definition, EventLoop& loop,
                                         WindowLayer& windowLayer) {
  // On Linux the main thread's id equals the process id, so comparing gettid with getpid tells
  // whether this is the main thread.
  if (!eventLoopOnAnyThread && ::getpid() != static_cast<pid_t>(::syscall(SYS_gettid)))
    panic("the event loop must be created on the main thread");
  // The state shares the builder's plug-in list and command handler rather than copies, so the
  // registrations below land in the same list.
  auto state = std::make_shared<AppState>(std::move(definition), invokeKey, invokeScript, plugins,
                                          commandHandler, loop, windowLayer);
  applyFixedRuntime(state->definition);
  auto app = std::make_unique<App>(ShellHandle(state), setupHook);
  ShellHandle& shell = app->handle();
  PluginSettingsLookup settings = settingsOf(state->definition);

  // Built-in sets are set up immediately, one at a time, before the shared state objects below are
  // managed; the first failure is fatal.
  for (std::shared_ptr<CommandSet>& set : makeBuiltinCommandSets(bundleType)) {
    if (auto failure = plugins->registerPlugin(shell, std::move(set), settings))
      failStartup(*failure);
  }
  shell.manage(std::make_shared<ProcessArguments>(readProcessArguments()));
  shell.manage(std::make_shared<EmptyState>());
  shell.manage(std::make_shared<ChannelDataQueue>());
  if (auto failure = plugins->registerPlugin(shell, makeChannelCommandSet(), settings))
    failStartup(*failure);
  // Runs, last, the setup of the plug-ins that addPlugin only appended.
  if (auto failure = plugins->initializePlugins(shell, settings))
    failStartup(*failure);
  return app;
}

} // namespace palmora
