#pragma once
// Build-time settings carried in the definition. Only the frontend source is read at run time:
// a directory makes the local content origin the application's own origin.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/url.h"

namespace palmora {

struct FrontendDirectory {
  std::string path;

  friend bool operator==(const FrontendDirectory&, const FrontendDirectory&) = default;
};

struct FrontendFiles {
  std::vector<std::string> files;

  friend bool operator==(const FrontendFiles&, const FrontendFiles&) = default;
};

// Where the pages come from: a directory, an address, or a list of files.
using FrontendSource = std::variant<FrontendDirectory, Url, FrontendFiles>;

struct BuildSettings {
  FrontendSource frontend = FrontendDirectory{};
  std::optional<Url> devUrl;
  std::optional<std::string> beforeDevCommand;
  std::optional<std::string> beforeBuildCommand;
  std::optional<std::string> beforePackageCommand;
  std::optional<std::vector<std::string>> features;
  bool watchFrontend = true;
  bool removeUnusedCommands = false;

  friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};

} // namespace palmora
