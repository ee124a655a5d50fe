#pragma once
// The process's arguments, program path first, as read from its command line at start.

#include <string>
#include <vector>

namespace palmora {

struct ProcessArguments {
  std::vector<std::string> arguments;
};

// Splits the process's command line by the Windows rules.
ProcessArguments readProcessArguments();

// The empty state object the shell's event handling looks up.
struct EmptyState {};

} // namespace palmora
