#pragma once
// What the shell is built from, and the build itself: application state, built-in command sets,
// shared state objects and the plug-ins' initialisation.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "definition/app_definition.h"
#include "shell/plugin_list.h"
#include "shell/run_loop.h"

namespace palmora {

inline constexpr std::string_view kStartupFailureText = "error while running shell application";

// The bridge's invoke script for this start, holding `invokeKey`.
std::string renderInvokeScript(const std::string& invokeKey);

// "core" and the shell's own name are reserved for the shell's command sets.
Result<void> checkPluginName(std::string_view name);

// The folder WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names for a fixed runtime: the executable's folder
// joined with the configured path. None for other installation modes or an unknown folder.
std::optional<std::string> fixedRuntimeBrowserFolder(const WebView2InstallMode& mode,
                                                     std::string_view executablePath);

struct ShellBuilder {
  explicit ShellBuilder(std::string key);

  std::string invokeKey;
  std::string invokeScript;
  std::shared_ptr<AppCommandHandler> commandHandler = std::make_shared<NoAppCommands>();
  SetupHook setupHook = [](ShellHandle&) -> Result<void> { return {}; };
  std::shared_ptr<PluginList> plugins = std::make_shared<PluginList>();
  bool eventLoopOnAnyThread = false; // the loop and every window belong to the main thread
  // Names the packaging kind of the running build, for the app command set.
  std::function<std::optional<std::string>()> bundleType;

  // Adds a plug-in whose setup step runs when the shell is built. A reserved name is fatal.
  void addPlugin(std::shared_ptr<Plugin> plugin);

  // Builds the shell around `definition`; a failure is fatal (the start-up failure panic).
  std::unique_ptr<App> build(AppDefinition definition, EventLoop& loop, WindowLayer& windowLayer);
};

} // namespace palmora
