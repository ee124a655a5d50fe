#pragma once
// Where the browser engine is looked for: the folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
// when it is set, as the platform's loader does, else the usual install locations of Chromium and
// Chrome in a fixed order. A program is there when it is a file that may be run; nothing is run.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace palmora {

inline constexpr const char* kBrowserFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The real binaries, not the wrapper scripts beside them: Debian and Arch; Fedora; Ubuntu before
// its snap; openSUSE; Gentoo; Google's Chrome stable, beta, dev and canary packages.
inline constexpr std::string_view kBrowserLocations[] = {
    "/usr/lib/chromium/chromium",
    "/usr/lib64/chromium-browser/chromium-browser",
    "/usr/lib/chromium-browser/chromium-browser",
    "/usr/lib64/chromium/chromium",
    "/usr/lib64/chromium-browser/chrome",
    "/opt/google/chrome/chrome",
    "/opt/google/chrome-beta/chrome",
    "/opt/google/chrome-unstable/chrome",
    "/opt/google/chrome-canary/chrome",
};

// The program names looked for, in this order, inside the folder of the variable.
inline constexpr std::string_view kBrowserProgramNames[] = {"chromium", "chromium-browser", "chrome"};

// The browser program: inside `folder` when it is given and not empty (and only there), else the
// first of `locations` that exists and may be run. None when there is no browser.
std::optional<std::string>
findBrowserProgram(const std::optional<std::string>& folder,
                   std::span<const std::string_view> locations = kBrowserLocations);

// findBrowserProgram with the variable as this process has it.
std::optional<std::string> findInstalledBrowser();

} // namespace palmora
