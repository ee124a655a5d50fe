// The real client executable on the desktops people run: under each common window manager, keys
// typed at the freshly shown window reach the page, and so do keys typed after a click into the
// page once another window had the keyboard; the manager's own close key closes the window.
//
// The client is built with the hosted page at a fixed loopback port, so these tests take turns.

#include <gtest/gtest.h>
// Xlib after the test framework: its macros (None, Bool) would clash with names there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "../update/http_test_servers.h"
#include "../virtual_display.h"
#include "client_process.h"

namespace palmora {
namespace {

using testing::Client;
using testing::eventually;
using testing::makeTempDirectory;
using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;
using testing::TestServerOptions;

// A page whose input has the focus from the start; it reports every key it has been given so
// far, in order, and that its first frames are on the screen.
TestResponse keyboardPage() {
  TestResponse response;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  response.body = R"(<!doctype html><title>Keys</title>
    <body style="margin:0"><input id="field" autofocus style="width:100%;height:400px;font-size:32px">
    <script>
      const report = (what) => fetch('/' + what).catch(() => {});
      let keys = '';
      addEventListener('keydown', (event) => {
        keys += event.key;
        report('typed?' + encodeURIComponent(keys));
      });
      addEventListener('focus', () => report('focus'));
      addEventListener('blur', () => report('blur'));
      addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => report('shown'))));
    </script>)";
  return response;
}

struct WindowManagerCase {
  const char* name;
  std::vector<std::string> command;
};

std::string caseName(const ::testing::TestParamInfo<WindowManagerCase>& info) {
  return info.param.name;
}

class ClientKeyboard : public ::testing::TestWithParam<WindowManagerCase> {
protected:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dataHome_, ignored);
  }

  // Every key the page was given, in order: the longest report, as reports may overtake each other.
  std::string typed() const {
    std::string keys;
    for (const TestRequest& request : server_.requests()) {
      if (request.target.starts_with("/typed?") && request.target.size() - 7 > keys.size())
        keys = request.target.substr(7);
    }
    return keys;
  }

  bool requested(const std::string& target) const {
    for (const TestRequest& request : server_.requests()) {
      if (request.target == target)
        return true;
    }
    return false;
  }

  // Types the letters as the keyboard would, to whichever window has the focus.
  void type(const std::string& letters) const {
    ::Display* c = display_.connection();
    for (char letter : letters) {
      const char name[] = {letter, '\0'};
      const KeyCode key = XKeysymToKeycode(c, XStringToKeysym(name));
      XTestFakeKeyEvent(c, key, True, CurrentTime);
      XTestFakeKeyEvent(c, key, False, CurrentTime);
    }
    XSync(c, False);
  }

  // Alt+F4, the key with which every one of these managers closes the active window.
  void pressCloseKey() const {
    ::Display* c = display_.connection();
    const KeyCode alt = XKeysymToKeycode(c, XK_Alt_L);
    const KeyCode f4 = XKeysymToKeycode(c, XK_F4);
    XTestFakeKeyEvent(c, alt, True, CurrentTime);
    XTestFakeKeyEvent(c, f4, True, CurrentTime);
    XTestFakeKeyEvent(c, f4, False, CurrentTime);
    XTestFakeKeyEvent(c, alt, False, CurrentTime);
    XSync(c, False);
  }

  void clickAt(int x, int y) const {
    ::Display* c = display_.connection();
    XTestFakeMotionEvent(c, DefaultScreen(c), x, y, CurrentTime);
    XTestFakeButtonEvent(c, 1, True, CurrentTime);
    XTestFakeButtonEvent(c, 1, False, CurrentTime);
    XSync(c, False);
  }

  ::Window focus() const {
    ::Window focused = None;
    int revert = 0;
    XGetInputFocus(display_.connection(), &focused, &revert);
    return focused;
  }

  bool focusIsWithin(::Window window) const {
    for (::Window at = focus(); at != None && at != PointerRoot;) {
      if (at == window)
        return true;
      at = display_probe::treeOf(display_.connection(), at).parent;
    }
    return false;
  }

  std::string describe(::Window window) const {
    return "window " + std::to_string(window) + " (class \"" +
           display_probe::classOf(display_.connection(), window) + "\")";
  }

  // Where the keyboard is, which window the manager takes as the active one, and what the page
  // reported, for failure messages.
  std::string focusDescription() const {
    std::string reports;
    for (const TestRequest& request : server_.requests())
      reports += " " + request.target;
    return "the focus is on " + describe(focus()) + ", the window manager's active window is " +
           describe(screen_.activeWindow()) + "; the page reported" + reports;
  }

  // Another program's window, which its window manager is asked to activate. Closed by the
  // manager (its close key), it is asked to close, as any program's window is: a window that
  // takes no such request is closed by ending its program's connection, the test's own.
  ::Window openOtherWindow() const {
    ::Display* c = display_.connection();
    ::Window other = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 120, 90, 0, 0, 0xffffff);
    XClassHint hint{const_cast<char*>("other"), const_cast<char*>("Other")};
    XSetClassHint(c, other, &hint);
    XStoreName(c, other, "Other");
    Atom close = XInternAtom(c, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(c, other, &close, 1);
    XMapWindow(c, other);
    XSync(c, False);
    return other;
  }

  void askToActivate(::Window window) const {
    ::Display* c = display_.connection();
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(c, "_NET_ACTIVE_WINDOW", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = 2; // asked for by the user, through a pager
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(c, DefaultRootWindow(c), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XSync(c, False);
  }

  VirtualDisplay display_{[] {
    VirtualDisplayOptions options;
    options.windowManager = true;
    options.windowManagerCommand = GetParam().command;
    return options;
  }()};
  testing::Screen screen_{display_.connection()};
  std::filesystem::path dataHome_ = makeTempDirectory("palmora-keyboard");
  TestServer server_{
      [](const TestRequest& request) { return request.target == "/" ? keyboardPage() : TestResponse{}; },
      [] {
        TestServerOptions options;
        options.port = PALMORA_E2E_APP_PORT;
        return options;
      }()};
};

TEST_P(ClientKeyboard, KeysReachThePageAtOnceAndAfterAClickIntoIt) {
  ASSERT_FALSE(display_.name().empty()) << "the display with " << GetParam().name << " did not start";
  Client client(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/shown"); })) << client.standardError();

  // No click: the window was shown activated, and the page's input has the keyboard. The engine
  // may drop keys in its first moments on the screen when its window was framed by the manager
  // before the client took it in: as a user would, the word is typed again when it did not
  // come through. Keys that never reach the page fail all the same.
  type("abc");
  if (!eventually([&] { return typed().ends_with("abc"); }, std::chrono::seconds(3)))
    type("abc");
  EXPECT_TRUE(eventually([&] { return typed().ends_with("abc"); }, std::chrono::seconds(10)))
      << "the page was given \"" << typed() << "\"; " << focusDescription();

  std::vector<::Window> windows = screen_.managedWindows();
  ASSERT_EQ(windows.size(), 1u);
  const ::Window window = windows.front();

  // Another window takes the keyboard; a click into the page brings it back there. The click
  // waits until the manager has made the other window its active one: a click into the window it
  // still takes as active is no activation, and leaves the keyboard with the other window.
  ::Window other = openOtherWindow();
  askToActivate(other);
  ASSERT_TRUE(eventually([&] { return focusIsWithin(other) && screen_.activeWindow() == other; },
                         std::chrono::seconds(10)))
      << focusDescription();
  int x = 0;
  int y = 0;
  ::Window ignored = None;
  XTranslateCoordinates(display_.connection(), window, DefaultRootWindow(display_.connection()), 0, 0, &x, &y,
                        &ignored);
  // Far from the other window, which some managers place in the middle of the screen.
  clickAt(x + 1100, y + 120);
  ASSERT_TRUE(eventually([&] { return focusIsWithin(window); }, std::chrono::seconds(10)))
      << focusDescription();
  type("xyz");
  EXPECT_TRUE(eventually([&] { return typed().ends_with("abcxyz"); }, std::chrono::seconds(10)))
      << "the page was given \"" << typed() << "\"; " << focusDescription();

  // The manager knows the window as the active one and closes it on its key. Had the key
  // reached the page instead, the engine would close the page alone and leave the window empty;
  // had the manager kept another window as the active one, the key would close that one.
  ASSERT_TRUE(eventually([&] { return screen_.activeWindow() == window; }, std::chrono::seconds(10)))
      << "the click into the page did not make the client's window the active one; " << focusDescription();
  pressCloseKey();
  std::optional<int> status = client.waitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "the client did not end on the manager's close key; " << focusDescription();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  XDestroyWindow(display_.connection(), other);
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, ClientKeyboard,
    ::testing::Values(WindowManagerCase{"Openbox", {"openbox", "--sm-disable"}},
                      // mutter and xfwm4 want a session bus: one of their own.
                      WindowManagerCase{"Mutter", {"dbus-run-session", "--", "mutter", "--x11"}},
                      WindowManagerCase{"Metacity", {"dbus-run-session", "--", "metacity"}},
                      WindowManagerCase{"Xfwm4", {"dbus-run-session", "--", "xfwm4"}},
                      WindowManagerCase{"IceWM", {"icewm"}}),
    caseName);

} // namespace
} // namespace palmora
