#pragma once
// The Windows rules for turning one command-line text into an argument list and back.

#include <string>
#include <string_view>
#include <vector>

namespace palmora {

// Splits a command line the way Windows programs read theirs: the program name first (quotes only
// toggle quoting there), then the arguments with the backslash-and-quote rules. An empty command
// line yields a list holding only `executablePath`.
std::vector<std::string> splitWindowsCommandLine(std::string_view commandLine,
                                                 std::string_view executablePath);

// Joins an argument list (program first) into one command line that the split reads back as the
// same list.
std::string joinWindowsCommandLine(const std::vector<std::string>& arguments);

} // namespace palmora
