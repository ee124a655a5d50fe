#pragma once
// The command line an installer is started with, by installer type and installation mode.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_settings.h"

namespace palmora {

enum class InstallerType { Nsis, Msi };

struct InstallerCommand {
  std::string program;
  std::vector<std::string> parameters;

  friend bool operator==(const InstallerCommand&, const InstallerCommand&) = default;
};

struct InstallerCommandInput {
  std::string installerPath;
  InstallerUiMode mode = InstallerUiMode::Passive;
  std::vector<std::string> installerArgs;    // passed on unchanged
  std::vector<std::string> processArguments; // program path first; never passed on itself
  bool relaunchAfterInstall = true;
  std::optional<std::string> systemRoot; // SYSTEMROOT, when set and valid text
};

// One argument as the NSIS installer reads its command line back.
std::string quoteNsisArgument(std::string_view argument);

// One argument inside the MSI LAUNCHAPPARGS property.
std::string escapeMsiArgument(std::string_view argument);

InstallerCommand installerCommand(InstallerType type, const InstallerCommandInput& input);

// The parameters joined by single spaces, as they go to the system.
std::string joinInstallerParameters(const std::vector<std::string>& parameters);

} // namespace palmora
