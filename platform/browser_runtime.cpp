/*
 * Looks for the browser program by path alone: inside a given, non-empty folder only the fixed
 * program names are tried in order, otherwise each location in turn. The first regular file this
 * user may execute wins; nothing is run.
 */
#include "platform/browser_runtime.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace palmora {
namespace {

// stat follows links, so a symbolic link counts when its target is a runnable regular file.
bool isRunnableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> findBrowserProgram(const std::optional<std::string>& folder,
                                              std::span<const std::string_view> locations) {
  if (folder && !folder->empty()) {
    for (std::string_view name : kBrowserProgramNames) {
      std::string program = (std::filesystem::path(*folder) / name).string();
      if (isRunnableFile(program))
        return program;
    }
    // A folder that is set but holds no program gives none; the usual locations are not tried.
    return std::nullopt;
  }
  for (std::string_view location : locations) {
    if (isRunnableFile(std::string(location)))
      return std::string(location);
  }
  return std::nullopt;
}

std::optional<std::string> findInstalledBrowser() {
  const char* folder = std::getenv(kBrowserFolderVariable);
  // An unset variable and an empty one both fall back to the install locations.
  return findBrowserProgram(folder ? std::optional<std::string>(folder) : std::nullopt);
}

} // namespace palmora
