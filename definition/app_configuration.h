#pragma once
// The configuration proper: identity texts, the app section, build, packaging and plug-in settings.

#include <optional>
#include <string>
#include <vector>

#include "definition/build_settings.h"
#include "definition/main_window_settings.h"
#include "definition/packaging_settings.h"
#include "definition/page_security_settings.h"
#include "definition/plugin_settings.h"

namespace palmora {

struct TrayIconSettings {
  std::optional<std::string> id;
  std::string iconPath;
  std::optional<std::string> tooltip;

  friend bool operator==(const TrayIconSettings&, const TrayIconSettings&) = default;
};

struct AppSection {
  std::vector<MainWindowSettings> windows;
  PageSecuritySettings security;
  std::optional<TrayIconSettings> trayIcon;
  std::optional<std::string> directoryOverride; // unset: every directory at its default location
  std::optional<std::string> webviewPreparationText;
  bool exposeBridgeGlobally = false;
  bool usePrivatePlatformApis = false;
  bool useAppIdForDesktopIntegration = false;

  friend bool operator==(const AppSection&, const AppSection&) = default;
};

struct AppConfiguration {
  std::optional<std::string> schema;
  std::optional<std::string> productName;
  std::optional<std::string> mainExecutableName;
  std::optional<std::string> version; // the text; the parsed form is in PackageInformation
  std::string identifier;             // also names the per-user data folder
  AppSection app;
  BuildSettings build;
  PackagingSettings packaging;
  PluginSettings plugins;

  friend bool operator==(const AppConfiguration&, const AppConfiguration&) = default;
};

} // namespace palmora
