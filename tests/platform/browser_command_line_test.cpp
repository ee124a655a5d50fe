/*
 * Checks how the browser's command line is built from a launch description, a window's attributes
 * and an interface language, and how that language is read from the locale variables.
 * defaultBrowserArguments gives the shell's own flags as one text, with a proxy flag appended when
 * a proxy address is given. browserArguments yields the argument vector with the program first and
 * the --app page last, and the entry's arguments, user agent, profile folder, hosting window and
 * host resolver rules between them in the order the expected vectors fix. userInterfaceLanguage
 * turns LC_ALL or LANG into a tag such as de-DE.
 */
#include "platform/browser_command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace palmora {
namespace {

// With no proxy only the default flags come back; a proxy adds --proxy-server, its scheme taken
// from the kind (http or socks5) and followed by host:port.
TEST(BrowserArguments, TheShellsOwnWhenTheEntryNamesNone) {
  EXPECT_EQ(defaultBrowserArguments(std::nullopt),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  EXPECT_EQ(defaultBrowserArguments(ProxyAddress{ProxyKind::Http, "proxy.example", "3128"}),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required "
            "--proxy-server=http://proxy.example:3128");
  EXPECT_EQ(defaultBrowserArguments(ProxyAddress{ProxyKind::Socks5, "127.0.0.1", "1080"}),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required "
            "--proxy-server=socks5://127.0.0.1:1080");
}

// With the default launch the program is the default path shown, dataFolder becomes
// --user-data-dir, the de-DE language becomes --lang, and --disable-pinch appears because zoom
// hotkeys are off.
TEST(BrowserArguments, CommandLineForOneAppWindowOverThePipe) {
  WebViewAttributes attributes;
  attributes.dataFolder = "/home/u/.local/share/com.palmora.ledger";
  std::vector<std::string> expected{"/usr/lib/chromium/chromium",
                                    "--remote-debugging-pipe",
                                    "--user-data-dir=/home/u/.local/share/com.palmora.ledger",
                                    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
                                    "--autoplay-policy=no-user-gesture-required",
                                    "--lang=de-DE",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--overscroll-history-navigation=0",
                                    "--disable-pinch",
                                    "--app=data:text/html,"};
  EXPECT_EQ(browserArguments(BrowserLaunch{}, attributes, "de-DE"), expected);

  // The entry's arguments are one text, split as Windows splits a command line; zooming on keeps
  // pinch zoom.
  attributes.dataFolder.reset();
  attributes.additionalBrowserArgs = "  --one   \"--two=a b\" --three=\\\"x\\\" C:\\dir\\ ";
  attributes.userAgent = "Agent/1";
  attributes.zoomHotkeysEnabled = true;
  // The entry's own arguments take the place of the shell's default flags, the reset folder gives
  // no --user-data-dir, and --disable-pinch is gone because zoom hotkeys are on.
  expected = {"/opt/c",
              "--remote-debugging-pipe",
              "--one",
              "--two=a b",
              "--three=\"x\"",
              "C:\\dir\\",
              "--user-agent=Agent/1",
              "--no-first-run",
              "--disable-background-networking",
              "--disable-component-update",
              "--disable-sync",
              "--overscroll-history-navigation=0",
              "--no-sandbox",
              "--test-type",
              "--headless=new",
              "--app=data:text/html,"};
  // The empty language adds no --lang, and the two set flags of the launch bring --no-sandbox,
  // --test-type and --headless=new.
  EXPECT_EQ(browserArguments(BrowserLaunch{"/opt/c", true, true, std::nullopt}, attributes, ""), expected);
}

// A hosted window gives its size and, when not headless, the X11 platform and its window class,
// all just before the --app page.
TEST(BrowserArguments, AHostedWindowIsMadeOnX11WithItsClassAndSize) {
  WebViewAttributes attributes;
  BrowserLaunch launch{"/opt/c", false, false, HostedBrowserWindow{"PalmoraEngine7_1", 1280, 820}};
  std::vector<std::string> arguments = browserArguments(launch, attributes, "");
  const std::vector<std::string> tail{"--window-size=1280,820", "--ozone-platform=x11",
                                      "--class=PalmoraEngine7_1", "--app=data:text/html,"};
  ASSERT_GE(arguments.size(), tail.size());
  // Only the last four arguments are compared, so the check holds whatever flags come before them.
  EXPECT_EQ(std::vector<std::string>(arguments.end() - 4, arguments.end()), tail);

  // Headless, only the size applies.
  launch.headless = true;
  arguments = browserArguments(launch, attributes, "");
  // When headless, --headless=new comes before the size, and the platform and class flags are left
  // out.
  EXPECT_EQ(std::vector<std::string>(arguments.end() - 3, arguments.end()),
            (std::vector<std::string>{"--headless=new", "--window-size=1280,820", "--app=data:text/html,"}));
}

// The shell's own hosts fail to resolve in the browser, ahead of any rule the entry gives.
TEST(BrowserArguments, TheShellsOwnHostsNeverResolve) {
  BrowserLaunch launch;
  launch.program = "/opt/c";
  // rulesOf builds the arguments for an entry with two protocols of its own, shell and ipc, and
  // collects every --host-resolver-rules argument among them.
  auto rulesOf = [&](const std::optional<std::string>& given) {
    WebViewAttributes attributes;
    attributes.protocols = {{"shell", {}}, {"ipc", {}}};
    attributes.additionalBrowserArgs = given;
    std::vector<std::string> found;
    for (const std::string& argument : browserArguments(launch, attributes, ""))
      if (argument.starts_with("--host-resolver-rules="))
        found.push_back(argument);
    return found;
  };
  // Each protocol name becomes a MAP name.* ~NOTFOUND rule, joined by a comma and a space in the
  // protocols' order.
  EXPECT_EQ(rulesOf(std::nullopt),
            std::vector<std::string>{"--host-resolver-rules=MAP shell.* ~NOTFOUND, MAP ipc.* ~NOTFOUND"});
  // The entry's own rules flag is merged into the single rules argument, after the shell's rules,
  // rather than passed as a second one.
  EXPECT_EQ(rulesOf("--x \"--host-resolver-rules=MAP * 127.0.0.1\""),
            std::vector<std::string>{
                "--host-resolver-rules=MAP shell.* ~NOTFOUND, MAP ipc.* ~NOTFOUND, MAP * 127.0.0.1"});
  // Without protocols of its own, the shell adds none.
  WebViewAttributes none;
  for (const std::string& argument : browserArguments(launch, none, ""))
    EXPECT_FALSE(argument.starts_with("--host-resolver-rules=")) << argument;
}

// LC_MESSAGES is removed first; a non-empty LC_ALL wins over LANG, the encoding and any @modifier
// are dropped, the underscore becomes a hyphen, C, POSIX and empty give an empty language, and a
// bare code such as ar stays as it is.
TEST(BrowserArguments, InterfaceLanguageFromTheLocale) {
  struct Case {
    const char* all;
    const char* lang;
    std::string expected;
  };
  const Case cases[] = {
      {"", "de_DE.UTF-8", "de-DE"},
      {"fr_CA.UTF-8@euro", "de_DE", "fr-CA"},
      {"", "C.UTF-8", ""},
      {"", "POSIX", ""},
      {"", "", ""},
      {"", "ar", "ar"},
  };
  ::unsetenv("LC_MESSAGES");
  // setenv with overwrite set replaces the previous case's values, so each case sees only its own
  // pair.
  for (const Case& c : cases) {
    ::setenv("LC_ALL", c.all, 1);
    ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(userInterfaceLanguage(), c.expected) << c.all << " " << c.lang;
  }
}

} // namespace
} // namespace palmora
