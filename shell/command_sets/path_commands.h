#pragma once
// The "path" command set: the pure path functions; resolving the system's folders is declined.

#include <memory>
#include <string>

#include "shell/command_set.h"

namespace palmora {

// Shared state the path set registers at its setup: resolves the client's folders.
struct PathResolver {
  std::string identifier; // names the per-user folders
};

// Commands: normalize, join, dirname, extname, basename, is_absolute.
std::shared_ptr<CommandSet> makePathCommandSet(std::string pageScript);

} // namespace palmora
