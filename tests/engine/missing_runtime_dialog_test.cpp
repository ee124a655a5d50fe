// Without a browser engine installed, the main window opens empty and the error box tells the
// user; the window's creation then fails with the missing-runtime error.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine_run.h"
#include "shell/main_window.h"
#include "shell/shell_builder.h"
#include "tests/test_files.h"
#include "update/updater_plugin.h"
// Xlib after the test framework: its macros (None, Bool) would clash with names there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11_error_dialog.h"

namespace palmora {
namespace {

using display_probe::pressKeyIn;
using display_probe::sendCloseRequest;

// Each wait here is bounded at 30 s.
bool eventually(const std::function<bool()>& condition) {
  return testing::eventually(condition, std::chrono::seconds(30));
}

// The top-level windows that carry `title`, looked for below the root and one level down (a
// window manager's frame). Windows that go away meanwhile are passed over.
std::vector<::Window> windowsTitled(::Display* c, const std::string& title) {
  display_probe::ErrorTrap trap(c);
  std::vector<::Window> found;
  std::function<void(::Window, int)> walk = [&](::Window parent, int depth) {
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(c, parent, &root, &up, &children, &count))
      return;
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (XFetchName(c, children[i], &name) && name) {
        if (title == name) {
          XWindowAttributes attributes{};
          if (XGetWindowAttributes(c, children[i], &attributes) && attributes.map_state == IsViewable)
            found.push_back(children[i]);
        }
        XFree(name);
      }
      if (depth == 0)
        walk(children[i], 1);
    }
    if (children)
      XFree(children);
  };
  walk(DefaultRootWindow(c), 0);
  return found;
}

// The atoms of the property `name` of `window` (none when it is absent).
std::vector<Atom> atomsOf(::Display* c, ::Window window, const char* name, Atom type) {
  std::vector<Atom> atoms;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c, window, XInternAtom(c, name, False), 0, 64, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data) {
    const long* values = reinterpret_cast<const long*>(data);
    atoms.assign(values, values + count);
    XFree(data);
  }
  return atoms;
}

// The box is a dialog of one fixed size with no owner, which may be moved and closed only.
void expectFixedSizeDialog(::Display* c, ::Window box, bool windowManager) {
  EXPECT_EQ(atomsOf(c, box, "_NET_WM_WINDOW_TYPE", XA_ATOM),
            std::vector<Atom>{XInternAtom(c, "_NET_WM_WINDOW_TYPE_DIALOG", False)});
  XWindowAttributes attributes{};
  XGetWindowAttributes(c, box, &attributes);
  XSizeHints size{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(c, box, &size, &supplied));
  ASSERT_EQ(size.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
  EXPECT_EQ(std::make_pair(size.min_width, size.min_height),
            std::make_pair(attributes.width, attributes.height));
  EXPECT_EQ(std::make_pair(size.max_width, size.max_height),
            std::make_pair(attributes.width, attributes.height));
  ::Window owner = 0;
  EXPECT_FALSE(XGetTransientForHint(c, box, &owner)) << "owned by " << owner;
  // The Motif hints: functions and decorations given; move and close; border, title and menu.
  const Atom motif = XInternAtom(c, "_MOTIF_WM_HINTS", False);
  const std::vector<Atom> hints = atomsOf(c, box, "_MOTIF_WM_HINTS", motif);
  ASSERT_EQ(hints.size(), 5u) << "no Motif hints";
  EXPECT_EQ(hints[0] & 3, 3u);
  EXPECT_EQ(hints[1], 4u | 32u);
  EXPECT_EQ(hints[2], 2u | 8u | 16u);
  if (windowManager) {
    const std::vector<Atom> allowed = atomsOf(c, box, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
    EXPECT_FALSE(allowed.empty());
    for (const char* action :
         {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
      EXPECT_EQ(std::count(allowed.begin(), allowed.end(), XInternAtom(c, action, False)), 0) << action;
  }
}

enum class Ending { OkButton, Enter, Escape, CloseButton };

struct Case {
  bool windowManager;
  Ending ending;
  bool followLink;
};

class MissingRuntimeDialog : public ::testing::TestWithParam<Case> {};

TEST_P(MissingRuntimeDialog, ShowsBehindTheEmptyWindowAndEndsTheCreation) {
  const Case& test = GetParam();
  VirtualDisplay display(VirtualDisplayOptions{test.windowManager, 0});
  if (display.name().empty())
    GTEST_SKIP() << "no X server could be started";
  // A stand-in for the desktop's opener records what it is asked to open.
  std::filesystem::path folder = testing::makeTempDirectory("palmora-opener");
  std::filesystem::path record = folder / "opened";
  {
    std::ofstream opener(folder / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n";
  }
  std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (folder.string() + ":" + path).c_str(), 1);
  ::setenv("DISPLAY", display.name().c_str(), 1);

  EngineRun run;
  ChromiumOptions missing;
  missing.program = "/nonexistent/chromium";
  run.engine = std::make_unique<ChromiumEngine>(run.loop, missing);
  ::setenv("XDG_DATA_HOME", run.dataFolder().c_str(), 1);
  AppDefinition definition = buildAppDefinition(compiledAssetTable());
  MainWindowSettings entry = definition.config.app.windows.at(0);
  ShellBuilder builder("0123456789abcdefghij");
  builder.addPlugin(makeUpdaterPlugin());
  std::unique_ptr<App> app = builder.build(std::move(definition), run.loop, *run.engine);

  std::atomic<bool> created{false};
  std::string failure;
  std::thread user([&] {
    ::Display* c = XOpenDisplay(display.name().c_str());
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(eventually([&] { return windowsTitled(c, "Error").size() == 1; })) << "no error box";
    EXPECT_EQ(windowsTitled(c, "Palmora").size(), 1u) << "the empty main window stands behind it";
    ::Window box = windowsTitled(c, "Error").front();
    expectFixedSizeDialog(c, box, test.windowManager);

    if (test.followLink) {
      // Tab moves from the button to the link; Enter follows it, and the box stays.
      pressKeyIn(c, box, XK_Tab);
      pressKeyIn(c, box, XK_Return);
      EXPECT_TRUE(eventually([&] { return !testing::readFileText(record).empty(); }));
      EXPECT_EQ(testing::readFileText(record), "https://developer.microsoft.com/en-us/microsoft-edge/webview2/\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(windowsTitled(c, "Error").size(), 1u);
      EXPECT_FALSE(created);
    }
    switch (test.ending) {
    case Ending::Escape:
      pressKeyIn(c, box, XK_Escape);
      break;
    case Ending::Enter:
      // The OK button is the default: Enter ends the box while no link has the focus.
      pressKeyIn(c, box, XK_Return);
      break;
    case Ending::OkButton: {
      XWindowAttributes attributes{};
      XGetWindowAttributes(c, box, &attributes);
      int x = 0, y = 0;
      ::Window ignored = 0;
      XTranslateCoordinates(c, box, DefaultRootWindow(c), attributes.width - kDialogMargin - kDialogButtonWidth / 2,
                            attributes.height - kDialogMargin - kDialogButtonHeight / 2, &x, &y, &ignored);
      XTestFakeMotionEvent(c, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(c, 1, True, CurrentTime);
      XTestFakeButtonEvent(c, 1, False, CurrentTime);
      XSync(c, False);
      break;
    }
    case Ending::CloseButton: {
      sendCloseRequest(c, box);
      break;
    }
    }
    EXPECT_TRUE(eventually([&] { return created.load(); })) << "the box did not end";
    XCloseDisplay(c);
  });
  run.runLoop(
      [&] {
        Result<NativeWindowId> window = createMainWindow(app->handle(), *run.engine, entry, noWebViewBridge);
        failure = window ? "" : window.error().message;
        created = true;
      },
      [&] { return created.load(); }, std::chrono::seconds(90));
  user.join();
  EXPECT_EQ(failure, "runtime error: Could not find the webview runtime, make sure it is installed");
  if (!test.followLink) {
    EXPECT_FALSE(std::filesystem::exists(record));
  }

  app.reset();
  run.engine.reset();
  ::setenv("PATH", path.c_str(), 1);
  ::unsetenv("DISPLAY");
  std::filesystem::remove_all(folder);
}

// Named, so that the test names do not depend on the bytes of the case's padding.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  const char* endings[] = {"OkButton", "Enter", "Escape", "CloseButton"};
  return std::string(info.param.windowManager ? "Openbox" : "Bare") + endings[static_cast<int>(info.param.ending)] +
         (info.param.followLink ? "AfterTheLink" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, MissingRuntimeDialog,
    ::testing::Values(Case{true, Ending::OkButton, false}, Case{true, Ending::Escape, true},
                      Case{true, Ending::CloseButton, false}, Case{true, Ending::Enter, false},
                      Case{false, Ending::OkButton, true}, Case{false, Ending::Escape, false},
                      Case{false, Ending::CloseButton, false}),
    caseName);

} // namespace
} // namespace palmora
