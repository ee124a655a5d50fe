/*
 * Assembles the fixed AppDefinition from compiled-in constants and build_values: one main window,
 * the frontend directory, packaging icons, updater plug-in settings, a package record, the command
 * grant and the default window icon. Malformed compiled-in values end in unwrap, so a returned
 * definition carries a parsed window address and version.
 */
#include "definition/app_definition.h"

#include <utility>

#include "definition/build_values.h"
#include "definition/default_window_icon.h"
#include "platform/embedded_icon_system.h"
#include "support/url.h"

namespace palmora {
namespace {

constexpr const char kProductName[] = "Palmora";
constexpr const char* kVersion = build_values::kProductVersion;
constexpr const char kIdentifier[] = "com.palmora.ledger";
constexpr const char kDescription[] = "Palmora desktop";
constexpr const char kPackageName[] = "plm-desktop";

MainWindowSettings mainWindow() {
  MainWindowSettings window;
  window.label = "main";
  // Assigning a Url selects the address alternative of WindowUrl, so the window opens this address
  // instead of an application page.
  window.url = Url::parse(build_values::kAppUrl).unwrap(); // fatal when the built-in address is bad
  window.title = kProductName;
  window.width = 1280.0;
  window.height = 820.0;
  return window;
}

PluginSettings pluginSettings() {
  // ordered_json keeps keys in insertion order, so endpoints comes before pubkey wherever the
  // settings are written out.
  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  updater["endpoints"] = nlohmann::ordered_json::array({build_values::kUpdateEndpoint});
  updater["pubkey"] = build_values::kUpdatePubkey;
  PluginSettings plugins;
  plugins.emplace("updater", std::move(updater));
  return plugins;
}

} // namespace

AppDefinition buildAppDefinition(const EmbeddedAssetTable& assets) {
  // The icon system is built over the executable's own icon resources and lives only for this
  // call.
  EmbeddedIconSystem icons(executableIconResources());
  return buildAppDefinition(assets, icons);
}

AppDefinition buildAppDefinition(const EmbeddedAssetTable& assets, IconSystem& icons) {
  AppConfiguration config;
  config.productName = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;

  config.app.windows.push_back(mainWindow());

  config.build.frontend = FrontendDirectory{"../dist"};
  config.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  config.packaging.windows.webviewInstallMode = DownloadBootstrapper{.silent = true};

  config.plugins = pluginSettings();

  AppDefinition definition;
  definition.config = std::move(config);
  definition.assets = assets;
  definition.defaultWindowIcon = loadDefaultWindowIcon(icons);
  definition.package = PackageInformation{
      .name = kProductName,
      .version = parseSemVer(kVersion).unwrap(), // fatal when the built-in version is bad
      .authors = "",
      .description = kDescription,
      .packageName = kPackageName,
  };
  definition.grant = buildCommandGrantTable(buildPermissionCatalogue());
  definition.pattern = PlainPattern{};
  return definition;
}

} // namespace palmora
