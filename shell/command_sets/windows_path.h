#pragma once
// Pure path functions by the Windows rules ("\" separator, drive letters, UNC shares); "/" is
// read as a separator too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palmora {

std::string normalizeWindowsPath(std::string_view path);
std::string joinWindowsPaths(const std::vector<std::string>& paths);
bool isAbsoluteWindowsPath(std::string_view path);
std::optional<std::string> windowsDirname(std::string_view path);
std::optional<std::string> windowsBasename(std::string_view path);
std::optional<std::string> windowsExtension(std::string_view path);

} // namespace palmora
