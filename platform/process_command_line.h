#pragma once
// The process's own command line and executable path, as the system reports them.

#include <filesystem>
#include <string>

#include "support/result.h"

namespace palmora {

// The command line as one text (the arguments joined by the Windows quoting rules).
std::string processCommandLine();

// The path of the running executable as it was when the process started, or the error of
// looking it up. Recorded once, so a later move or replacement of the file cannot change it.
const Result<std::filesystem::path>& startingExecutablePath();

// The same as text; "" when the system could not tell.
std::string runningExecutablePath();

} // namespace palmora
