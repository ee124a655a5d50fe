#pragma once
// The compiled-in application definition: everything the shell needs at start, built once and
// never changed afterwards. Nothing here is read from a file, the registry or the environment.

#include <optional>
#include <string>
#include <vector>

#include "definition/app_configuration.h"
#include "definition/command_grant_table.h"
#include "definition/embedded_asset_table.h"
#include "definition/package_information.h"
#include "definition/page_security_settings.h"
#include "definition/window_icon.h"

namespace palmora {

class IconSystem;

struct AppDefinition {
  AppConfiguration config;
  EmbeddedAssetTable assets;                  // own copy of the compiled-in table's header
  std::optional<RgbaImage> defaultWindowIcon; // unset when the icon cannot be made
  std::optional<RgbaImage> appIcon;
  PackageInformation package;
  CommandGrantTable grant; // with the permission catalogue it was resolved from
  ScriptPattern pattern = PlainPattern{};
  std::optional<std::vector<std::string>> pageScripts; // further scripts for every page
};

// Assembles this client's definition around the compiled-in asset table. Does not return when a
// compiled-in value is malformed: that is a fatal error.
AppDefinition buildAppDefinition(const EmbeddedAssetTable& assets);
// The same with the default window icon made through `icons` instead of the executable's own.
AppDefinition buildAppDefinition(const EmbeddedAssetTable& assets, IconSystem& icons);

} // namespace palmora
