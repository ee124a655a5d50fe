#pragma once
// The shell's built-in command sets, in the order they are registered, and the bridge's channel set.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/command_set.h"

namespace palmora {

inline constexpr std::string_view kChannelPluginName = "__SHELL_CHANNEL__";

// Shared state the menu set registers at its setup: the native menus pages created (none here).
struct MenuResources {};

// path, event, window, webview, app, resources, image, menu; the three scripts filled for this shell.
std::vector<std::shared_ptr<CommandSet>>
makeBuiltinCommandSets(std::function<std::optional<std::string>()> bundleType);

// `__SHELL_CHANNEL__` with its one command, fetch.
std::shared_ptr<CommandSet> makeChannelCommandSet();

// The page scripts of the path, event and window sets, filled once at start-up.
std::string pathCommandScript();
std::string eventCommandScript();
std::string windowCommandScript();

} // namespace palmora
