/*
 * Checks the application definition built from an empty asset table, part by part: the main
 * window, the record layouts, identity and package data, the resolved command grant and the
 * updater plug-in settings. Most tests bind records by structured bindings, so a member added,
 * dropped or moved either stops compiling or shifts the checked values. The definition is built
 * once and shared through a function-local static.
 */
#include "definition/app_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "definition/build_values.h"
#include "support/base64.h"
#include "support/url.h"

namespace palmora {
namespace {

const AppDefinition& definition() {
  // Built on first use and reused by every test in the file.
  static const AppDefinition built = buildAppDefinition(EmbeddedAssetTable{});
  return built;
}

const MainWindowSettings& window() {
  const auto& windows = definition().config.app.windows;
  // EXPECT rather than ASSERT, because the ASSERT macros only work in functions that return void.
  EXPECT_EQ(windows.size(), 1u);
  return windows.front();
}

// The expected value starts from the shell defaults and changes four fields. Equality therefore
// proves every other field still holds its default.
TEST(AppDefinitionWindow, DiffersFromShellDefaultsOnlyInTitleUrlAndSize) {
  MainWindowSettings expected;
  expected.title = "Palmora";
  expected.url = Url::parse(build_values::kAppUrl).unwrap();
  expected.width = 1280.0;
  expected.height = 820.0;
  EXPECT_EQ(window(), expected);
  EXPECT_EQ(window().label, "main");
}

// Pins the default values that the previous test relies on through default construction.
TEST(AppDefinitionWindow, ShellDefaultsHoldTheShellValues) {
  const MainWindowSettings defaults;
  EXPECT_EQ(defaults.label, "main");
  ASSERT_TRUE(std::holds_alternative<AppPage>(defaults.url));
  EXPECT_EQ(std::get<AppPage>(defaults.url).path, "index.html");
  EXPECT_EQ(defaults.width, 800.0);
  EXPECT_EQ(defaults.height, 600.0);
}

// How a window field reads in the table below: switches and sizes by value, optional fields as
// set or unset, styles as the default or not.
std::string shown(bool value) {
  return value ? "true" : "false";
}
// Fixed notation with one decimal, so 1280 reads "1280.0" in the table.
std::string shown(double value) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << value;
  return text.str();
}
std::string shown(const std::string& value) {
  return "\"" + value + "\"";
}
// A window URL is either an address or an app page, and the two read differently.
std::string shown(const WindowUrl& value) {
  if (const Url* address = std::get_if<Url>(&value))
    return "address " + address->href();
  return "page " + std::get<AppPage>(value).path;
}
// Only whether the style is the default matters in the table, not which other style is set.
std::string shown(TitleBarStyle value) {
  return value == TitleBarStyle::Visible ? "default" : "not default";
}
std::string shown(ScrollBarStyle value) {
  return value == ScrollBarStyle::Default ? "default" : "not default";
}
// Optional fields show only whether they hold a value, whatever their type.
template <class T> std::string shown(const std::optional<T>& value) {
  return value ? "set" : "unset";
}

// The fields are bound by position, so the table also pins their number and order: a field
// added, dropped or moved no longer compiles or no longer reads as listed.
TEST(AppDefinitionWindow, HoldsItsSixtySixFieldsInOrderWithTheirValues) {
  // A structured binding must name exactly as many members as the type has. So this list of 66
  // names fails to compile if the settings gain or lose a field.
  const auto& [label, create, url, userAgent, dragDropEnabled, center, x, y, width, height, minWidth,
               minHeight, maxWidth, maxHeight, preventOverflow, resizable, maximizable, minimizable, closable,
               title, fullscreen, focus, focusable, transparent, maximized, visible, decorations,
               alwaysOnBottom, alwaysOnTop, visibleOnAllWorkspaces, contentProtected, skipTaskbar,
               windowClassname, noRedirectionBitmap, theme, titleBarStyle, trafficLightPosition, hiddenTitle,
               acceptFirstMouse, tabbingIdentifier, additionalBrowserArgs, shadow, windowEffects, incognito,
               parent, proxyUrl, zoomHotkeysEnabled, browserExtensionsEnabled, browserAcceleratorKeys,
               useHttpsScheme, devtools, backgroundColor, backgroundThrottling, javascriptDisabled,
               allowLinkPreview, disableInputAccessoryView, dataDirectory, dataStoreIdentifier,
               profileIdentifier, scrollBarStyle, limitNavigationsToAppBoundDomains, activityName,
               createdByActivityName, requestedBySceneIdentifier, generalAutofillEnabled, onNewWindow] =
      window();
  struct Field {
    const char* name;
    std::string actual;
    std::string expected;
  };
  // The address is read the same way as the window's URL, so the comparison does not depend on how
  // href() normalises it.
  const std::string address = "address " + Url::parse(build_values::kAppUrl)->href();
  const std::vector<Field> fields = {
      {"label", shown(label), "\"main\""},
      {"create", shown(create), "true"},
      {"url", shown(url), address},
      {"userAgent", shown(userAgent), "unset"},
      {"dragDropEnabled", shown(dragDropEnabled), "true"},
      {"center", shown(center), "false"},
      {"x", shown(x), "unset"},
      {"y", shown(y), "unset"},
      {"width", shown(width), "1280.0"},
      {"height", shown(height), "820.0"},
      {"minWidth", shown(minWidth), "unset"},
      {"minHeight", shown(minHeight), "unset"},
      {"maxWidth", shown(maxWidth), "unset"},
      {"maxHeight", shown(maxHeight), "unset"},
      {"preventOverflow", shown(preventOverflow), "unset"},
      {"resizable", shown(resizable), "true"},
      {"maximizable", shown(maximizable), "true"},
      {"minimizable", shown(minimizable), "true"},
      {"closable", shown(closable), "true"},
      {"title", shown(title), "\"Palmora\""},
      {"fullscreen", shown(fullscreen), "false"},
      {"focus", shown(focus), "true"},
      {"focusable", shown(focusable), "true"},
      {"transparent", shown(transparent), "false"},
      {"maximized", shown(maximized), "false"},
      {"visible", shown(visible), "true"},
      {"decorations", shown(decorations), "true"},
      {"alwaysOnBottom", shown(alwaysOnBottom), "false"},
      {"alwaysOnTop", shown(alwaysOnTop), "false"},
      {"visibleOnAllWorkspaces", shown(visibleOnAllWorkspaces), "false"},
      {"contentProtected", shown(contentProtected), "false"},
      {"skipTaskbar", shown(skipTaskbar), "false"},
      {"windowClassname", shown(windowClassname), "unset"},
      {"noRedirectionBitmap", shown(noRedirectionBitmap), "false"},
      {"theme", shown(theme), "unset"},
      {"titleBarStyle", shown(titleBarStyle), "default"},
      {"trafficLightPosition", shown(trafficLightPosition), "unset"},
      {"hiddenTitle", shown(hiddenTitle), "false"},
      {"acceptFirstMouse", shown(acceptFirstMouse), "false"},
      {"tabbingIdentifier", shown(tabbingIdentifier), "unset"},
      {"additionalBrowserArgs", shown(additionalBrowserArgs), "unset"},
      {"shadow", shown(shadow), "true"},
      {"windowEffects", shown(windowEffects), "unset"},
      {"incognito", shown(incognito), "false"},
      {"parent", shown(parent), "unset"},
      {"proxyUrl", shown(proxyUrl), "unset"},
      {"zoomHotkeysEnabled", shown(zoomHotkeysEnabled), "false"},
      {"browserExtensionsEnabled", shown(browserExtensionsEnabled), "false"},
      {"browserAcceleratorKeys", shown(browserAcceleratorKeys), "true"},
      {"useHttpsScheme", shown(useHttpsScheme), "false"},
      {"devtools", shown(devtools), "unset"},
      {"backgroundColor", shown(backgroundColor), "unset"},
      {"backgroundThrottling", shown(backgroundThrottling), "unset"},
      {"javascriptDisabled", shown(javascriptDisabled), "false"},
      {"allowLinkPreview", shown(allowLinkPreview), "true"},
      {"disableInputAccessoryView", shown(disableInputAccessoryView), "false"},
      {"dataDirectory", shown(dataDirectory), "unset"},
      {"dataStoreIdentifier", shown(dataStoreIdentifier), "unset"},
      {"profileIdentifier", shown(profileIdentifier), "unset"},
      {"scrollBarStyle", shown(scrollBarStyle), "default"},
      {"limitNavigationsToAppBoundDomains", shown(limitNavigationsToAppBoundDomains), "false"},
      {"activityName", shown(activityName), "unset"},
      {"createdByActivityName", shown(createdByActivityName), "unset"},
      {"requestedBySceneIdentifier", shown(requestedBySceneIdentifier), "unset"},
      {"generalAutofillEnabled", shown(generalAutofillEnabled), "true"},
      {"onNewWindow", shown(onNewWindow), "unset"},
  };
  // Checks that the table itself keeps one row for each of the 66 bound fields, since a row left
  // out would still compile.
  EXPECT_EQ(fields.size(), 66u);
  for (const Field& field : fields)
    EXPECT_EQ(field.actual, field.expected) << field.name;
}

// The records below are bound by position as well: the static checks pin each part's type to
// its place, the expectations its value.
template <class Field, class Expected>
constexpr bool holds = std::is_same_v<std::remove_cvref_t<Field>, Expected>;

// The definition must have exactly eight members, and the static check pins each one's type to its
// position.
TEST(AppDefinitionRecords, DefinitionHoldsItsEightPartsInOrder) {
  const auto& [config, assets, defaultWindowIcon, appIcon, package, grant, pattern, pageScripts] =
      definition();
  // The types are checked at compile time, and the values below at run time.
  static_assert(holds<decltype(config), AppConfiguration> && holds<decltype(assets), EmbeddedAssetTable> &&
                holds<decltype(defaultWindowIcon), std::optional<RgbaImage>> &&
                holds<decltype(appIcon), std::optional<RgbaImage>> &&
                holds<decltype(package), PackageInformation> && holds<decltype(grant), CommandGrantTable> &&
                holds<decltype(pattern), ScriptPattern> &&
                holds<decltype(pageScripts), std::optional<std::vector<std::string>>>);
  EXPECT_FALSE(appIcon.has_value());
  // The pattern is compared by the name scriptPatternName gives it.
  EXPECT_STREQ(scriptPatternName(pattern), "brownfield");
  EXPECT_FALSE(pageScripts.has_value());
}

TEST(AppDefinitionRecords, IdentityHoldsTheVersionAsTextAndAsSemVer) {
  // The configuration has nine members. Only the four record-typed ones are checked by type; the
  // others are checked by value.
  const auto& [schema, productName, mainExecutableName, version, identifier, app, build, packaging, plugins] =
      definition().config;
  static_assert(holds<decltype(app), AppSection> && holds<decltype(build), BuildSettings> &&
                holds<decltype(packaging), PackagingSettings> && holds<decltype(plugins), PluginSettings>);
  EXPECT_FALSE(schema.has_value());
  EXPECT_EQ(productName, "Palmora");
  EXPECT_FALSE(mainExecutableName.has_value());
  // The version as text; the package part below holds the same version as numbers.
  EXPECT_EQ(version, "1.0.1");
  EXPECT_EQ(identifier, "com.palmora.ledger");

  const auto& [name, semver, authors, description, packageName] = definition().package;
  EXPECT_EQ(name, "Palmora");
  // The text "1.0.1" as numbers, with both trailing parts empty.
  EXPECT_EQ(semver, (SemVer{1, 0, 1, {}, {}}));
  EXPECT_EQ(authors, "");
  EXPECT_EQ(description, "Palmora desktop");
  EXPECT_EQ(packageName, "plm-desktop");
}

TEST(AppDefinitionRecords, AppSectionHoldsOneWindowAndNothingElseSet) {
  // The app section binds eight members; the three switches must all be off.
  const auto& [windows, security, trayIcon, directoryOverride, webviewPreparationText, firstSwitch,
               secondSwitch, thirdSwitch] = definition().config.app;
  static_assert(holds<decltype(windows), std::vector<MainWindowSettings>> &&
                holds<decltype(security), PageSecuritySettings>);
  EXPECT_EQ(windows.size(), 1u);
  EXPECT_FALSE(trayIcon.has_value());
  EXPECT_FALSE(directoryOverride.has_value());
  EXPECT_FALSE(webviewPreparationText.has_value());
  // All three switches are checked together, so a failure does not say which one was on.
  EXPECT_FALSE(firstSwitch || secondSwitch || thirdSwitch);
}

TEST(AppDefinitionRecords, SecurityCarriesNoPolicyAndThePlainPattern) {
  const auto& [csp, devCsp, freezePrototype, disableCspModification, fileProtocol, pattern, capabilities,
               headers] = definition().config.app.security;
  EXPECT_FALSE(csp.has_value());
  EXPECT_FALSE(devCsp.has_value());
  EXPECT_FALSE(freezePrototype);
  EXPECT_EQ(disableCspModification, CspModificationSwitch{false});
  EXPECT_EQ(fileProtocol.scope, FileProtocolScope{std::vector<std::string>{}});
  EXPECT_FALSE(fileProtocol.enabled);
  EXPECT_STREQ(scriptPatternName(pattern), "brownfield");
  EXPECT_TRUE(capabilities.empty());

  // The headers record has thirteen members, each an optional that must be unset.
  const auto& [h1, h2, h3, h4, h5, h6, h7, h8, h9, h10, h11, h12, h13] = headers;
  for (const auto* header : {&h1, &h2, &h3, &h4, &h5, &h6, &h7, &h8, &h9, &h10, &h11, &h12, &h13})
    EXPECT_FALSE(header->has_value());
}

TEST(AppDefinitionRecords, BuildNamesTheDistDirectoryAndNothingElse) {
  // Only the frontend source is set; every optional command and feature list is unset.
  const auto& [frontend, devUrl, beforeDev, beforeBuild, beforePackage, features, switchOn, switchOff] =
      definition().config.build;
  EXPECT_EQ(frontend, FrontendSource{FrontendDirectory{"../dist"}});
  EXPECT_FALSE(devUrl || beforeDev || beforeBuild || beforePackage || features);
  EXPECT_TRUE(switchOn);
  EXPECT_FALSE(switchOff);
}

TEST(AppDefinitionRecords, PackagingListsTheIconsAndDownloadsWebView2Silently) {
  const auto& [icons, windows] = definition().config.packaging;
  EXPECT_EQ(icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                             "icons/icon.ico"}));
  // The Windows packaging record has eleven members, of which only the install mode and one switch
  // are set.
  const auto& [text1, text2, text3, text4, installMode, msiTool, nsisTool, signCommand, switchOn, switchOff1,
               switchOff2] = windows;
  EXPECT_FALSE(text1 || text2 || text3 || text4 || msiTool || nsisTool || signCommand);
  // The WebView2 runtime is fetched through a bootstrapper that runs silently.
  EXPECT_EQ(installMode, WebView2InstallMode{DownloadBootstrapper{.silent = true}});
  EXPECT_TRUE(switchOn);
  EXPECT_FALSE(switchOff1 || switchOff2);
}

// The table's commands must match the expansion of the core default group from the same catalogue.
// The expected list is sorted because the test expects the table to yield its commands in sorted
// order.
TEST(AppDefinitionGrant, CarriesTheResolvedGrantAndItsCatalogue) {
  const CommandGrantTable& grant = definition().grant;
  EXPECT_EQ(grant.catalogue, buildPermissionCatalogue());
  const GrantExpansion expansion = expandCoreDefaultGroup(grant.catalogue);
  std::vector<std::string> expected = expansion.allowed;
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> allowed;
  for (const auto& [command, entries] : grant.allowed)
    allowed.push_back(command);
  // Rules out an empty expansion matching an empty table.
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
  // The key list must be exactly these two keys, in this order.
  for (const auto& [key, value] : updater.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey"}));

  const auto& endpoints = updater.at("endpoints");
  ASSERT_TRUE(endpoints.is_array());
  ASSERT_EQ(endpoints.size(), 1u);
  ASSERT_TRUE(endpoints[0].is_string());
  const std::string endpoint = endpoints[0].get<std::string>();
  EXPECT_EQ(endpoint, build_values::kUpdateEndpoint);
  // The endpoint must parse as a URL with the https scheme and end with the file name latest.json.
  auto parsed = Url::parse(endpoint);
  ASSERT_TRUE(parsed.ok()) << endpoint;
  EXPECT_EQ(parsed->scheme(), "https");
  EXPECT_TRUE(endpoint.ends_with("/latest.json")) << endpoint;
  EXPECT_EQ(endpoint.find("{{"), std::string::npos) << endpoint;

  ASSERT_TRUE(updater.at("pubkey").is_string());
  EXPECT_EQ(updater.at("pubkey").get<std::string>(), build_values::kUpdatePubkey);
}

TEST(AppDefinitionPlugins, PublicKeyIsAMinisignKeyFile) {
  // 152 base64 characters decode to 114 bytes (152 / 4 * 3).
  const std::string key = build_values::kUpdatePubkey;
  EXPECT_EQ(key.size(), 152u);
  auto decoded = decodeBase64(key);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  const std::string file(decoded->begin(), decoded->end());
  ASSERT_EQ(file.size(), 114u);
  ASSERT_EQ(file.back(), '\n');

  // The first line is the 40-character comment prefix plus a 16-character key id, 56 in all.
  const auto firstEnd = file.find('\n');
  ASSERT_EQ(firstEnd, 56u);
  const std::string comment = file.substr(0, firstEnd);
  const std::string prefix = "untrusted comment: minisign public key: ";
  ASSERT_EQ(comment.substr(0, prefix.size()), prefix);
  const std::string keyId = comment.substr(prefix.size());
  ASSERT_EQ(keyId.size(), 16u);
  for (char c : keyId)
    EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << keyId;

  // The second line starts after the first newline and stops before the final one: 114 - 56 - 2 =
  // 56 characters.
  const std::string keyLine = file.substr(firstEnd + 1, file.size() - firstEnd - 2);
  EXPECT_EQ(keyLine.size(), 56u);
  auto keyBytes = decodeBase64(keyLine);
  ASSERT_TRUE(keyBytes.ok()) << keyBytes.error().message;
  // 56 base64 characters decode to 42 bytes: the two algorithm bytes checked below, an eight-byte
  // key id and the remaining 32 bytes.
  ASSERT_EQ(keyBytes->size(), 42u);
  EXPECT_EQ((*keyBytes)[0], 'E');
  EXPECT_EQ((*keyBytes)[1], 'd');

  // The comment names the key id (bytes 2 to 9, little-endian) as upper-case hexadecimal.
  std::string namedId;
  // Walking from byte 9 down to byte 2 puts the most significant byte first. If byte 2 is 0x01 and
  // byte 9 is 0x08, the text starts with "08" and ends with "01".
  for (int i = 9; i >= 2; --i) {
    static const char digits[] = "0123456789ABCDEF";
    // The high nibble is written before the low one, giving two upper-case hexadecimal digits per
    // byte.
    namedId += digits[(*keyBytes)[i] >> 4];
    namedId += digits[(*keyBytes)[i] & 0x0F];
  }
  EXPECT_EQ(keyId, namedId);
}

} // namespace
} // namespace palmora
