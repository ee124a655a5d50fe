#include "platform/process_command_line.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/windows_command_line.h"

namespace palmora {

std::string processCommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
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

std::string runningExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

} // namespace palmora
