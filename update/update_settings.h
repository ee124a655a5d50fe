#pragma once
// The updater's settings: the JSON value under "updater" in the definition's plug-in settings,
// read once at start-up and kept unchanged for the life of the process.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"
#include "support/url.h"
#include "update/version_rule.h"

namespace palmora {

// How much of the installer's interface is shown; the values are the installer's own codes.
enum class InstallerUiMode { BasicUi = 0, Quiet = 1, Passive = 2 };

struct WindowsInstallOptions {
  std::vector<std::string> installerArgs;
  InstallerUiMode installMode = InstallerUiMode::Passive;

  friend bool operator==(const WindowsInstallOptions&, const WindowsInstallOptions&) = default;
};

struct UpdateSettings {
  bool dangerousInsecureTransportProtocol = false;
  bool dangerousAcceptInvalidCerts = false;
  bool dangerousAcceptInvalidHostnames = false;
  std::vector<Url> endpoints;
  std::string pubkey; // Base64 text of a minisign public-key file
  bool requireSignedVersion = false;
  bool allowDowngrades = false;
  std::optional<WindowsInstallOptions> windows; // unset: passive, no extra arguments

  friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
};

// The settings as read, with what the updater was given when it was registered (this client gives
// none of these, so they stay empty).
struct UpdaterState {
  UpdateSettings settings;
  std::optional<std::string> pubkeyOverride;
  std::vector<std::string> installerArgs; // appended to those of `windows`; dropped when it is unset
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> target;
  std::optional<VersionRule> versionRule; // decides alone when given
};

// Reads the settings and checks that every endpoint uses https. Members are read in their order.
// The error's message is the reader's own text (for example "missing field `pubkey`").
Result<UpdateSettings> readUpdateSettings(const nlohmann::ordered_json& value);
Result<UpdateSettings> readUpdateSettings(const nlohmann::json& value);

// The text the updater's initialisation fails with for a reader message.
std::string updateSettingsErrorText(const std::string& readerMessage);

} // namespace palmora
