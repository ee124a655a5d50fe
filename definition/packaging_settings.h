#pragma once
// Installer-time data carried in the definition. At run time only the WebView2 installation mode
// is read: a fixed runtime points the engine at a folder beside the executable.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace palmora {

struct SkipWebView2 {
  friend bool operator==(const SkipWebView2&, const SkipWebView2&) = default;
};
struct DownloadBootstrapper {
  bool silent = true;

  friend bool operator==(const DownloadBootstrapper&, const DownloadBootstrapper&) = default;
};
struct EmbedBootstrapper {
  bool silent = true;

  friend bool operator==(const EmbedBootstrapper&, const EmbedBootstrapper&) = default;
};
struct OfflineInstaller {
  bool silent = true;

  friend bool operator==(const OfflineInstaller&, const OfflineInstaller&) = default;
};
struct FixedRuntime {
  std::string path; // relative to the executable's folder

  friend bool operator==(const FixedRuntime&, const FixedRuntime&) = default;
};

// How the installer makes sure a WebView2 runtime is present.
using WebView2InstallMode =
    std::variant<SkipWebView2, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime>;

struct SignCommandProgram {
  std::string program;
  std::vector<std::string> arguments;

  friend bool operator==(const SignCommandProgram&, const SignCommandProgram&) = default;
};

// A custom signing command: one command line, or a program with its arguments.
using SignCommand = std::variant<std::string, SignCommandProgram>;

// Settings handed to an installer-building tool as given.
struct InstallerToolSettings {
  std::optional<std::string> templatePath;
  std::vector<std::string> languages;

  friend bool operator==(const InstallerToolSettings&, const InstallerToolSettings&) = default;
};

struct WindowsPackagingSettings {
  std::optional<std::string> certificateThumbprint;
  std::optional<std::string> digestAlgorithm;
  std::optional<std::string> timestampUrl;
  std::optional<std::string> minimumWebView2Version;
  WebView2InstallMode webviewInstallMode = DownloadBootstrapper{true};
  std::optional<InstallerToolSettings> msiTool;
  std::optional<InstallerToolSettings> nsisTool;
  std::optional<SignCommand> signCommand;
  bool allowDowngrades = true;
  bool timestampRfc3161 = false;
  bool skipWebView2OnOldWindows = false;

  friend bool operator==(const WindowsPackagingSettings&, const WindowsPackagingSettings&) = default;
};

struct PackagingSettings {
  std::vector<std::string> icons;
  WindowsPackagingSettings windows;

  friend bool operator==(const PackagingSettings&, const PackagingSettings&) = default;
};

} // namespace palmora
