#pragma once
// The per-user folder for application data: $XDG_DATA_HOME, else ~/.local/share.

#include <optional>
#include <string>

namespace palmora {

// None when neither names an absolute folder.
std::optional<std::string> localAppDataFolder();

} // namespace palmora
