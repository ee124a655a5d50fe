#pragma once
// The process's own command line and executable path, as the system reports them.

#include <string>

namespace palmora {

// The command line as one text (the arguments joined by the Windows quoting rules).
std::string processCommandLine();

// The path of the running executable; "" when the system cannot tell.
std::string runningExecutablePath();

} // namespace palmora
