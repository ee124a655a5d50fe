#pragma once
// The "app" command set: the application's identity as pages may read it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/command_set.h"

namespace palmora {

// The shell's own version, as `shell_version` reports it.
inline constexpr std::string_view kShellVersion = "1.0.1";

// Commands: version, name, identifier, shell_version, bundle_type, supports_multiple_windows.
// `bundleType` names the packaging kind of the running build (none when unknown).
std::shared_ptr<CommandSet> makeAppCommandSet(std::function<std::optional<std::string>()> bundleType);

} // namespace palmora
