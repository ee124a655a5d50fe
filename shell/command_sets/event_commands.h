#pragma once
// The "event" command set: page listeners for shell events, and events sent from pages.

#include <memory>
#include <string>

#include "shell/command_set.h"

namespace palmora {

// Commands: listen, unlisten, emit, emit_to.
std::shared_ptr<CommandSet> makeEventCommandSet(std::string pageScript);

} // namespace palmora
