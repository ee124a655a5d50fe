#include "definition/app_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <variant>
#include <vector>

#include "definition/build_values.h"
#include "support/base64.h"
#include "support/url.h"

namespace palmora {
namespace {

const AppDefinition& definition() {
  static const AppDefinition built = buildAppDefinition(EmbeddedAssetTable{});
  return built;
}

const MainWindowSettings& window() {
  const auto& windows = definition().config.app.windows;
  EXPECT_EQ(windows.size(), 1u);
  return windows.front();
}

TEST(AppDefinitionWindow, DiffersFromShellDefaultsOnlyInTitleUrlAndSize) {
  MainWindowSettings expected;
  expected.title = "Palmora";
  expected.url = Url::parse(build_values::kAppUrl).unwrap();
  expected.width = 1280.0;
  expected.height = 820.0;
  EXPECT_EQ(window(), expected);
  EXPECT_EQ(window().label, "main");
}

TEST(AppDefinitionWindow, LoadsTheCompiledInAddress) {
  ASSERT_TRUE(std::holds_alternative<Url>(window().url));
  EXPECT_EQ(std::get<Url>(window().url).href(), Url::parse(build_values::kAppUrl)->href());
}

TEST(AppDefinitionWindow, ShellDefaultsHoldTheShellValues) {
  const MainWindowSettings defaults;
  EXPECT_EQ(defaults.label, "main");
  ASSERT_TRUE(std::holds_alternative<AppPage>(defaults.url));
  EXPECT_EQ(std::get<AppPage>(defaults.url).path, "index.html");
  EXPECT_EQ(defaults.width, 800.0);
  EXPECT_EQ(defaults.height, 600.0);
}

TEST(AppDefinitionWindow, EverySwitchReadsAsConfigured) {
  struct Switch {
    const char* name;
    bool MainWindowSettings::*field;
    bool expected;
  };
  const std::vector<Switch> switches = {
      {"create", &MainWindowSettings::create, true},
      {"dragDropEnabled", &MainWindowSettings::dragDropEnabled, true},
      {"center", &MainWindowSettings::center, false},
      {"resizable", &MainWindowSettings::resizable, true},
      {"maximizable", &MainWindowSettings::maximizable, true},
      {"minimizable", &MainWindowSettings::minimizable, true},
      {"closable", &MainWindowSettings::closable, true},
      {"fullscreen", &MainWindowSettings::fullscreen, false},
      {"focus", &MainWindowSettings::focus, true},
      {"focusable", &MainWindowSettings::focusable, true},
      {"transparent", &MainWindowSettings::transparent, false},
      {"maximized", &MainWindowSettings::maximized, false},
      {"visible", &MainWindowSettings::visible, true},
      {"decorations", &MainWindowSettings::decorations, true},
      {"alwaysOnBottom", &MainWindowSettings::alwaysOnBottom, false},
      {"alwaysOnTop", &MainWindowSettings::alwaysOnTop, false},
      {"visibleOnAllWorkspaces", &MainWindowSettings::visibleOnAllWorkspaces, false},
      {"contentProtected", &MainWindowSettings::contentProtected, false},
      {"skipTaskbar", &MainWindowSettings::skipTaskbar, false},
      {"noRedirectionBitmap", &MainWindowSettings::noRedirectionBitmap, false},
      {"hiddenTitle", &MainWindowSettings::hiddenTitle, false},
      {"acceptFirstMouse", &MainWindowSettings::acceptFirstMouse, false},
      {"shadow", &MainWindowSettings::shadow, true},
      {"incognito", &MainWindowSettings::incognito, false},
      {"zoomHotkeysEnabled", &MainWindowSettings::zoomHotkeysEnabled, false},
      {"browserExtensionsEnabled", &MainWindowSettings::browserExtensionsEnabled, false},
      {"browserAcceleratorKeys", &MainWindowSettings::browserAcceleratorKeys, true},
      {"useHttpsScheme", &MainWindowSettings::useHttpsScheme, false},
      {"javascriptDisabled", &MainWindowSettings::javascriptDisabled, false},
      {"allowLinkPreview", &MainWindowSettings::allowLinkPreview, true},
      {"disableInputAccessoryView", &MainWindowSettings::disableInputAccessoryView, false},
      {"limitNavigationsToAppBoundDomains", &MainWindowSettings::limitNavigationsToAppBoundDomains, false},
      {"generalAutofillEnabled", &MainWindowSettings::generalAutofillEnabled, true},
  };
  for (const auto& s : switches)
    EXPECT_EQ(window().*(s.field), s.expected) << s.name;
  EXPECT_EQ(window().titleBarStyle, TitleBarStyle::Visible);
  EXPECT_EQ(window().scrollBarStyle, ScrollBarStyle::Default);
}

TEST(AppDefinitionWindow, OptionalFieldsAreUnset) {
  const MainWindowSettings& w = window();
  const std::vector<std::pair<const char*, bool>> isSet = {
      {"userAgent", w.userAgent.has_value()},
      {"x", w.x.has_value()},
      {"y", w.y.has_value()},
      {"minWidth", w.minWidth.has_value()},
      {"minHeight", w.minHeight.has_value()},
      {"maxWidth", w.maxWidth.has_value()},
      {"maxHeight", w.maxHeight.has_value()},
      {"preventOverflow", w.preventOverflow.has_value()},
      {"windowClassname", w.windowClassname.has_value()},
      {"theme", w.theme.has_value()},
      {"trafficLightPosition", w.trafficLightPosition.has_value()},
      {"tabbingIdentifier", w.tabbingIdentifier.has_value()},
      {"additionalBrowserArgs", w.additionalBrowserArgs.has_value()},
      {"windowEffects", w.windowEffects.has_value()},
      {"parent", w.parent.has_value()},
      {"proxyUrl", w.proxyUrl.has_value()},
      {"devtools", w.devtools.has_value()},
      {"backgroundColor", w.backgroundColor.has_value()},
      {"backgroundThrottling", w.backgroundThrottling.has_value()},
      {"dataDirectory", w.dataDirectory.has_value()},
      {"dataStoreIdentifier", w.dataStoreIdentifier.has_value()},
      {"profileIdentifier", w.profileIdentifier.has_value()},
      {"activityName", w.activityName.has_value()},
      {"createdByActivityName", w.createdByActivityName.has_value()},
      {"requestedBySceneIdentifier", w.requestedBySceneIdentifier.has_value()},
      {"onNewWindow", w.onNewWindow.has_value()},
  };
  for (const auto& [name, set] : isSet)
    EXPECT_FALSE(set) << name;
}

TEST(AppDefinitionIdentity, HoldsTheVersionAsTextAndAsSemVer) {
  const auto& config = definition().config;
  EXPECT_EQ(config.productName, "Palmora");
  EXPECT_EQ(config.version, "1.0.1");
  EXPECT_EQ(config.identifier, "com.palmora.ledger");
  EXPECT_FALSE(config.schema.has_value());
  EXPECT_FALSE(config.mainExecutableName.has_value());

  const auto& package = definition().package;
  EXPECT_EQ(package.name, "Palmora");
  EXPECT_EQ(package.version, (SemVer{1, 0, 1, {}, {}}));
  EXPECT_EQ(package.version.toString(), "1.0.1");
  EXPECT_EQ(package.authors, "");
  EXPECT_EQ(package.description, "Palmora desktop");
  EXPECT_EQ(package.packageName, "plm-desktop");
}

TEST(AppDefinitionSecurity, CarriesNoPolicyAndThePlainPattern) {
  const auto& app = definition().config.app;
  const PageSecuritySettings& security = app.security;
  EXPECT_FALSE(security.csp.has_value());
  EXPECT_FALSE(security.devCsp.has_value());
  EXPECT_FALSE(security.freezePrototype);
  EXPECT_EQ(security.disableCspModification, CspModificationSwitch{false});
  EXPECT_EQ(security.fileProtocol.scope, FileProtocolScope{std::vector<std::string>{}});
  EXPECT_FALSE(security.fileProtocol.enabled);
  EXPECT_STREQ(scriptPatternName(security.pattern), "brownfield");
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_EQ(security.headers, CustomResponseHeaders{});
  EXPECT_STREQ(scriptPatternName(definition().pattern), "brownfield");
  EXPECT_FALSE(definition().pageScripts.has_value());

  EXPECT_FALSE(app.trayIcon.has_value());
  EXPECT_FALSE(app.directoryOverride.has_value());
  EXPECT_FALSE(app.webviewPreparationText.has_value());
}

TEST(AppDefinitionBuild, FrontendIsTheDistDirectory) {
  EXPECT_EQ(definition().config.build.frontend, FrontendSource{FrontendDirectory{"../dist"}});
}

TEST(AppDefinitionPackaging, ListsTheIconsAndDownloadsWebView2Silently) {
  const PackagingSettings& packaging = definition().config.packaging;
  EXPECT_EQ(packaging.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                       "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_EQ(packaging.windows.webviewInstallMode, WebView2InstallMode{DownloadBootstrapper{.silent = true}});
}

TEST(AppDefinitionGrant, CarriesTheResolvedGrantAndItsCatalogue) {
  const CommandGrantTable& grant = definition().grant;
  EXPECT_EQ(grant.catalogue, buildPermissionCatalogue());
  const GrantExpansion expansion = expandCoreDefaultGroup(grant.catalogue);
  std::vector<std::string> expected = expansion.allowed;
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> allowed;
  for (const auto& [command, entries] : grant.allowed)
    allowed.push_back(command);
  EXPECT_FALSE(allowed.empty());
  EXPECT_EQ(allowed, expected);
}

TEST(AppDefinitionPlugins, HoldOnlyTheUpdaterEndpointAndKey) {
  const PluginSettings& plugins = definition().config.plugins;
  ASSERT_EQ(plugins.size(), 1u);
  ASSERT_TRUE(plugins.contains("updater"));
  const auto& updater = plugins.at("updater");
  ASSERT_TRUE(updater.is_object());
  std::vector<std::string> keys;
  for (const auto& [key, value] : updater.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey"}));

  const auto& endpoints = updater.at("endpoints");
  ASSERT_TRUE(endpoints.is_array());
  ASSERT_EQ(endpoints.size(), 1u);
  ASSERT_TRUE(endpoints[0].is_string());
  const std::string endpoint = endpoints[0].get<std::string>();
  EXPECT_EQ(endpoint, build_values::kUpdateEndpoint);
  auto parsed = Url::parse(endpoint);
  ASSERT_TRUE(parsed.ok()) << endpoint;
  EXPECT_EQ(parsed->scheme(), "https");
  EXPECT_TRUE(endpoint.ends_with("/latest.json")) << endpoint;
  EXPECT_EQ(endpoint.find("{{"), std::string::npos) << endpoint;

  ASSERT_TRUE(updater.at("pubkey").is_string());
  EXPECT_EQ(updater.at("pubkey").get<std::string>(), build_values::kUpdatePubkey);
}

TEST(AppDefinitionPlugins, PublicKeyIsAMinisignKeyFile) {
  const std::string key = build_values::kUpdatePubkey;
  EXPECT_EQ(key.size(), 152u);
  auto decoded = decodeBase64(key);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  const std::string file(decoded->begin(), decoded->end());
  ASSERT_EQ(file.size(), 114u);
  ASSERT_EQ(file.back(), '\n');

  const auto firstEnd = file.find('\n');
  ASSERT_EQ(firstEnd, 56u);
  const std::string comment = file.substr(0, firstEnd);
  const std::string prefix = "untrusted comment: minisign public key: ";
  ASSERT_EQ(comment.substr(0, prefix.size()), prefix);
  const std::string keyId = comment.substr(prefix.size());
  ASSERT_EQ(keyId.size(), 16u);
  for (char c : keyId)
    EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << keyId;

  const std::string keyLine = file.substr(firstEnd + 1, file.size() - firstEnd - 2);
  EXPECT_EQ(keyLine.size(), 56u);
  auto keyBytes = decodeBase64(keyLine);
  ASSERT_TRUE(keyBytes.ok()) << keyBytes.error().message;
  ASSERT_EQ(keyBytes->size(), 42u);
  EXPECT_EQ((*keyBytes)[0], 'E');
  EXPECT_EQ((*keyBytes)[1], 'd');

  // The comment names the key id (bytes 2 to 9, little-endian) as upper-case hexadecimal.
  std::string namedId;
  for (int i = 9; i >= 2; --i) {
    static const char digits[] = "0123456789ABCDEF";
    namedId += digits[(*keyBytes)[i] >> 4];
    namedId += digits[(*keyBytes)[i] & 0x0F];
  }
  EXPECT_EQ(keyId, namedId);
}

} // namespace
} // namespace palmora
