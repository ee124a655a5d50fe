/*
 * Reads the process's own argument list and executable path from /proc/self. The path is read once
 * into a function-local static. A namespace-scope reference forces that read during static
 * initialisation, so every later call returns the path as it was when the program started.
 */
#include "platform/process_command_line.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/windows_command_line.h"

namespace palmora {

std::string processCommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  // The arguments are separated by NULs. Splitting at each NUL gives them back in order, a
  // trailing NUL adds no empty argument, and an unreadable file leaves raw empty so the list is
  // empty.
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos)
      end = raw.size();
    arguments.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return joinWindowsCommandLine(arguments);
}

namespace {

Result<std::filesystem::path> readExecutablePath() {
  std::error_code failure;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure)
    return makeError(failure.message(), "Io");
  return path;
}

// Looked up while the program starts, before anything could move the file.
const Result<std::filesystem::path>& recordedAtStart = startingExecutablePath();

} // namespace

const Result<std::filesystem::path>& startingExecutablePath() {
  // Built on the first call, which the namespace-scope reference below the helper makes while the
  // program starts.
  static const Result<std::filesystem::path> path = readExecutablePath();
  return path;
}

std::string runningExecutablePath() {
  const Result<std::filesystem::path>& path = startingExecutablePath();
  return path ? path->string() : std::string();
}

} // namespace palmora
