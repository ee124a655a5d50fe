#include "platform/browser_command_line.h"

#include <algorithm>
#include <cstdlib>

#include "support/windows_command_line.h"

namespace palmora {

std::string defaultBrowserArguments(const std::optional<ProxyAddress>& proxy) {
  std::string arguments = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  arguments += " --autoplay-policy=no-user-gesture-required";
  if (proxy) {
    arguments += proxy->kind == ProxyKind::Http ? " --proxy-server=http://" : " --proxy-server=socks5://";
    arguments += proxy->host + ":" + proxy->port;
  }
  return arguments;
}

std::string userInterfaceLanguage() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    value = std::getenv(name);
    if (value && *value)
      break;
  }
  if (!value || !*value)
    return {};
  std::string locale = value;
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX" || locale.empty())
    return {};
  for (char& c : locale) {
    if (c == '_')
      c = '-';
  }
  return locale;
}

std::vector<std::string> browserArguments(const BrowserLaunch& launch, const WebViewAttributes& attributes,
                                          const std::string& language) {
  std::vector<std::string> arguments{launch.program, "--remote-debugging-pipe"};
  if (attributes.dataFolder)
    arguments.push_back("--user-data-dir=" + *attributes.dataFolder);
  // One text, as the platform takes it: split by the Windows command-line rules.
  std::vector<std::string> extra = splitWindowsCommandLine(
      "browser " + attributes.additionalBrowserArgs.value_or(defaultBrowserArguments(attributes.proxy)),
      "browser");
  arguments.insert(arguments.end(), extra.begin() + 1, extra.end());
  // The shell's own hosts never resolve: a request for them that the engine does not hold fails
  // in the browser, where it would otherwise reach whatever listens on the loopback address.
  // First, so no rule of the entry's own maps them elsewhere.
  if (!attributes.protocols.empty()) {
    std::string rules;
    for (const ProtocolRegistration& protocol : attributes.protocols)
      rules += (rules.empty() ? "MAP " : ", MAP ") + protocol.name + ".* ~NOTFOUND";
    constexpr std::string_view kRules = "--host-resolver-rules=";
    auto given = std::find_if(arguments.begin(), arguments.end(),
                              [&](const std::string& argument) { return argument.starts_with(kRules); });
    if (given == arguments.end())
      arguments.push_back(std::string(kRules) + rules);
    else
      *given = std::string(kRules) + rules + ", " + given->substr(kRules.size());
  }
  if (!language.empty())
    arguments.push_back("--lang=" + language);
  if (attributes.userAgent)
    arguments.push_back("--user-agent=" + *attributes.userAgent);
  for (const char* fixed :
       {"--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"})
    arguments.push_back(fixed);
  // No back and forward by swipe; no pinch zoom unless zooming is on.
  arguments.push_back("--overscroll-history-navigation=0");
  if (!attributes.zoomHotkeysEnabled)
    arguments.push_back("--disable-pinch");
  if (launch.asRoot) {
    // Without its sandbox the engine puts a warning bar above the page, unless it runs as under
    // test: the page gets the whole client area.
    arguments.push_back("--no-sandbox");
    arguments.push_back("--test-type");
  }
  if (launch.headless)
    arguments.push_back("--headless=new");
  if (launch.hostedWindow)
    arguments.push_back("--window-size=" + std::to_string(launch.hostedWindow->width) + "," +
                        std::to_string(launch.hostedWindow->height));
  if (launch.hostedWindow && !launch.headless) {
    // On X11 (also under XWayland) with a class of its own, so the client's window finds it.
    arguments.push_back("--ozone-platform=x11");
    arguments.push_back("--class=" + launch.hostedWindow->windowClass);
  }
  // The engine opens an app window (no tabs, no address bar) only for a document it can load:
  // it refuses about:blank as an app address and falls back to a tabbed window.
  arguments.push_back("--app=" + (launch.appAddress.empty() ? kAppPlaceholderUrl : launch.appAddress));
  return arguments;
}

} // namespace palmora
