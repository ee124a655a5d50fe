#pragma once
// The settings of one window entry: what the shell creates the window and its web view from.
// Every default member value is the shell's own default, so an entry states only its changes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/url.h"

namespace palmora {

// A page of the application itself, resolved against the local content origin.
struct AppPage {
  std::string path;

  friend bool operator==(const AppPage&, const AppPage&) = default;
};

// What the web view loads first: a page of the application or an external address.
using WindowUrl = std::variant<AppPage, Url>;

enum class PixelUnit { Logical, Physical };

// Keeps the window inside its monitor's work area, less this margin.
struct OverflowMargin {
  PixelUnit unit = PixelUnit::Logical;
  double width = 0.0;
  double height = 0.0;

  friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};

struct LogicalPosition {
  double x = 0.0;
  double y = 0.0;

  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;

  friend bool operator==(const Color&, const Color&) = default;
};

enum class Theme { Light, Dark };

enum class TitleBarStyle { Visible, Transparent, Overlay };

enum class ScrollBarStyle { Default, FluentOverlay };

enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// Window-background effects by name (for example "mica"), with their optional parameters.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;

  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// What the shell does when a page asks for a new window.
enum class NewWindowPolicy { Allow, Deny };

struct MainWindowSettings {
  std::string label = "main";
  bool create = true;
  WindowUrl url = AppPage{"index.html"};
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<OverflowMargin> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Shell App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  bool noRedirectionBitmap = false;
  std::optional<Theme> theme; // unset: follow the system
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs; // replaces the shell's own when given
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent; // label of the parent window
  std::optional<Url> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool browserAcceleratorKeys = true;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory; // unset: the per-user folder named after the identifier
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  std::optional<std::string> profileIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  bool limitNavigationsToAppBoundDomains = false;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;
  std::optional<NewWindowPolicy> onNewWindow;

  friend bool operator==(const MainWindowSettings&, const MainWindowSettings&) = default;
};

} // namespace palmora
