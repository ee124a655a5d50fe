// A real browser shown in the client's own window on a virtual X display, with and without a
// window manager, as the desktop and the page see it.

#include "platform/chromium_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine_run.h"
#include "platform/x11_window_layer.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace palmora {
namespace {

using namespace display_probe;

struct HostedCase {
  const char* name;
  bool windowManager;
  int dpi;
  int width; // the client area of a window of 1280 × 820 logical pixels
  int height;
};

void PrintTo(const HostedCase& hosted, std::ostream* out) {
  *out << hosted.name;
}

// Tells the test what the page sees: its size, its visibility, its first paint, its own and its
// input's focus, and the input's text.
constexpr const char* kPage = R"(<!doctype html><title>Page</title>
<input id="field" autofocus>
<script>
  const post = text => window.ipc.postMessage(text);
  const size = () => post('size ' + innerWidth + 'x' + innerHeight + ' ' + devicePixelRatio);
  addEventListener('resize', size);
  document.addEventListener('visibilitychange', () => post('visibility ' + document.visibilityState));
  field.addEventListener('focus', () => post('focused'));
  // The input takes the focus as the page loads; when that is before the page itself has it, the
  // input's own event may never come.
  const pageFocused = () => {
    post('page focused');
    if (document.activeElement === field) post('focused');
  };
  addEventListener('focus', pageFocused);
  if (document.hasFocus()) pageFocused();
  // The engine drops input that comes before a new document has been painted.
  new PerformanceObserver(() => post('painted')).observe({type: 'paint', buffered: true});
  field.addEventListener('input', () => post('typed ' + field.value));
  size();
  post('visibility ' + document.visibilityState);
</script>)";

class HostedBrowserWindow : public ::testing::TestWithParam<HostedCase> {
protected:
  void SetUp() override {
    display_ = std::make_unique<VirtualDisplay>(VirtualDisplayOptions::roomy(GetParam().windowManager, GetParam().dpi));
    if (display_->name().empty())
      GTEST_SKIP() << "no X server could be started";
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    observer = display_->connection();
    server_ = std::make_unique<TestServer>([](const TestRequest&) { return htmlPage(kPage); });
    run = std::make_unique<EngineRun>();
    ChromiumOptions headed;
    headed.headless = false;
    run->engine = std::make_unique<ChromiumEngine>(run->loop, headed);
  }

  void TearDown() override {
    run.reset();
    server_.reset();
    ::unsetenv("DISPLAY");
    display_.reset();
  }

  // Runs the course in the client's window of 1280 × 820 logical pixels showing the page.
  void runCourse(StepCourse& course) {
    const bool ran = run->run(
        run->attributes(server_->url("/")), [&] { return course.advance(); }, course.totalLimit(), 1280, 820);
    std::string seen;
    for (const PostedMessage& message : run->messages)
      seen += "\n  " + message.text;
    ASSERT_TRUE(ran) << run->attachError;
    ASSERT_EQ(course.stuck(), "") << "the page posted:" << seen;
  }

  ::Window window() const { return static_cast<::Window>(run->window); }

  // The browser's window, once it has been taken into the client's window.
  ::Window hosted() const {
    ::Window adopted = run->engine->windows()->adoptedWindow(run->window);
    return adopted && treeOf(observer, adopted).parent == window() ? adopted : 0;
  }

  // The latest text the page posted that starts with `prefix`, without it; empty when none.
  std::string latest(const std::string& prefix) const {
    for (auto message = run->messages.rbegin(); message != run->messages.rend(); ++message) {
      if (message->text.starts_with(prefix))
        return message->text.substr(prefix.size());
    }
    return {};
  }

  // Whether the page, at its own device pixel ratio, covers exactly `width` × `height` physical
  // pixels (the client area's size when not given).
  bool pageFills(int width = 0, int height = 0) const {
    width = width ? width : GetParam().width;
    height = height ? height : GetParam().height;
    int cssWidth = 0;
    int cssHeight = 0;
    double ratio = 0;
    if (std::sscanf(latest("size ").c_str(), "%dx%d %lf", &cssWidth, &cssHeight, &ratio) != 3)
      return false;
    // At a fractional scale the engine rounds its window's rectangle outward when the window
    // stands at a place that is no whole number of CSS pixels (a window manager's choice):
    // one CSS pixel more then still means the page covers the area.
    const int slack = ratio == std::floor(ratio) ? 0 : 1;
    auto covers = [&](int css, int physical) {
      return std::lround(css * ratio) == physical ||
             (slack && std::lround((css - slack) * ratio) <= physical && std::lround(css * ratio) >= physical);
    };
    return covers(cssWidth, width) && covers(cssHeight, height);
  }

  ::Window focusWindow() const {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(observer, &focus, &revert);
    return focus;
  }

  // For failure messages.
  std::string focusHolder() const {
    const ::Window focus = focusWindow();
    if (focus == None || focus == PointerRoot)
      return focus == None ? "no window" : "whichever window is under the pointer";
    if (focus == DefaultRootWindow(observer))
      return "the root window";
    if (focus == window() || focus == hosted())
      return focus == window() ? "the client's window" : "the browser's window";
    return "another window, of class \"" + classOf(observer, focus) + "\"";
  }

  std::unique_ptr<EngineRun> run;
  ::Display* observer = nullptr;

private:
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<TestServer> server_;
};

TEST_P(HostedBrowserWindow, FillsTheOnlyTopLevelWindowAsItIsResizedWhateverThePageAsks) {
  struct Configure {
    bool synthetic;
    int x, y, width, height;
  };
  std::vector<Configure> configures; // of the browser's window, from the page's requests on
  auto collectConfigures = [&] {
    while (XPending(observer) > 0) {
      XEvent event;
      XNextEvent(observer, &event);
      if (event.type == ConfigureNotify && event.xconfigure.window == hosted())
        configures.push_back({event.xconfigure.send_event != 0, event.xconfigure.x, event.xconfigure.y,
                              event.xconfigure.width, event.xconfigure.height});
    }
  };
  // 1200 × 780 logical pixels: whole physical pixels at either scale.
  const double scale = GetParam().width / 1280.0;
  const WindowSize smaller{static_cast<int>(1200 * scale), static_cast<int>(780 * scale)};
  auto clientSize = [&] {
    std::optional<XWindowAttributes> attributes = attributesOf(observer, window());
    return attributes ? WindowSize{attributes->width, attributes->height} : WindowSize{};
  };
  StepCourse course;
  course.step("the browser's window is taken into the client's window", {}, [&] { return hosted() != 0; })
      .step("the page is laid out in the whole client area", {}, [&] { return pageFills(); })
      .step(
          "the page follows the client's window resized from outside",
          [&] {
            XResizeWindow(observer, window(), smaller.width, smaller.height);
            XFlush(observer);
          },
          [&] { return clientSize() == smaller && pageFills(smaller.width, smaller.height); })
      .step(
          "the page follows the client's window back to its size",
          [&] {
            XResizeWindow(observer, window(), GetParam().width, GetParam().height);
            XFlush(observer);
          },
          [&] { return clientSize() == WindowSize{GetParam().width, GetParam().height} && pageFills(); })
      .step("the page's title reaches the browser's own window",
            [&] { run->webView->executeScript("document.title = 'Set by the page'"); },
            [&] { return readProperty(observer, hosted(), "_NET_WM_NAME").text == "Set by the page"; })
      .step(
          "the page asks to be moved and resized",
          [&] {
            XSelectInput(observer, hosted(), StructureNotifyMask);
            XSync(observer, False);
            run->webView->executeScript(
                "window.resizeTo(400, 300); window.moveTo(50, 60); window.ipc.postMessage('asked')");
          },
          [&] {
            collectConfigures();
            return run->receivedText("asked") && !configures.empty();
          })
      .step("the page is laid out in the whole client area again", {}, [&] {
        collectConfigures();
        return pageFills();
      });
  runCourse(course);
  if (HasFatalFailure())
    return;

  EXPECT_TRUE(pageFills()) << latest("size ");
  std::optional<XWindowAttributes> client = attributesOf(observer, window());
  std::optional<XWindowAttributes> browser = attributesOf(observer, hosted());
  ASSERT_TRUE(client && browser);
  EXPECT_EQ(client->width, GetParam().width);
  EXPECT_EQ(client->height, GetParam().height);
  EXPECT_EQ(browser->x, 0);
  EXPECT_EQ(browser->y, 0);
  EXPECT_EQ(browser->width, GetParam().width);
  EXPECT_EQ(browser->height, GetParam().height);
  for (const Configure& configure : configures) {
    EXPECT_EQ(configure.width, GetParam().width);
    EXPECT_EQ(configure.height, GetParam().height);
    if (!configure.synthetic) { // a synthetic notice gives the place on the screen
      EXPECT_EQ(configure.x, 0);
      EXPECT_EQ(configure.y, 0);
    }
  }

  EXPECT_EQ(readProperty(observer, window(), "_NET_WM_NAME").text, "Palmora");
  EXPECT_EQ(readProperty(observer, window(), "WM_NAME").text, "Palmora");

  // The client's window is the only one the desktop shows or lists.
  ::Window root = DefaultRootWindow(observer);
  std::vector<::Window> shown;
  for (::Window child : treeOf(observer, root).children) {
    std::optional<XWindowAttributes> attributes = attributesOf(observer, child);
    if (attributes && attributes->map_state == IsViewable && !attributes->override_redirect) {
      shown.push_back(child);
      EXPECT_FALSE(classOf(observer, child).starts_with("PalmoraEngine")) << "a browser window is on its own";
    }
  }
  if (GetParam().windowManager) {
    EXPECT_EQ(readProperty(observer, root, "_NET_CLIENT_LIST").values,
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(window())});
    EXPECT_EQ(shown.size(), 1u) << "frames shown";
  } else {
    EXPECT_EQ(shown, std::vector<::Window>{window()});
  }
}

// Visibility and keyboard focus are the same at any scale.
class HostedBrowserWindowState : public HostedBrowserWindow {};

TEST_P(HostedBrowserWindowState, HidingAndShowingTheWindowReachesThePageAsItsVisibility) {
  StepCourse course;
  course.step("the page is visible", {}, [&] { return latest("visibility ") == "visible"; })
      .step(
          "the page is hidden with the window", [&] { run->engine->hideWindow(run->window); },
          [&] {
            std::optional<XWindowAttributes> attributes = attributesOf(observer, window());
            return latest("visibility ") == "hidden" && attributes && attributes->map_state == IsUnmapped;
          })
      .step(
          "the page is visible again with the window", [&] { run->engine->showWindow(run->window); },
          [&] { return latest("visibility ") == "visible" && isViewable(observer, window()); });
  runCourse(course);
}

TEST_P(HostedBrowserWindowState, KeysTypedIntoTheWindowReachThePagesFocusedInput) {
  std::chrono::steady_clock::time_point typedAt;
  // Ctrl+A first: typing again replaces whatever part of the word came through before.
  auto type = [&] {
    auto press = [&](KeySym symbol) {
      const KeyCode key = XKeysymToKeycode(observer, symbol);
      XTestFakeKeyEvent(observer, key, True, CurrentTime);
      XTestFakeKeyEvent(observer, key, False, CurrentTime);
    };
    const KeyCode control = XKeysymToKeycode(observer, XK_Control_L);
    XTestFakeKeyEvent(observer, control, True, CurrentTime);
    press(XK_a);
    XTestFakeKeyEvent(observer, control, False, CurrentTime);
    for (KeySym letter : {XK_p, XK_a, XK_l, XK_m, XK_o, XK_r, XK_a})
      press(letter);
    XFlush(observer);
    typedAt = std::chrono::steady_clock::now();
  };
  // Keys go where the display's input focus is: the client's window hands it to the browser's,
  // and a key the client's own window takes meanwhile reaches no page.
  auto focusedWithinBrowser = [&] {
    const ::Window browser = hosted();
    ::Window focus = focusWindow();
    while (browser && focus && focus != PointerRoot && focus != browser)
      focus = treeOf(observer, focus).parent;
    return browser && focus == browser;
  };
  StepCourse course;
  course
      .step("the page's input has the focus", {},
            [&] { return run->receivedText("focused") && run->receivedText("page focused") && run->receivedText("painted") &&
                   focusedWithinBrowser(); })
      .step(
          "typed keys reach the input", [&] { type(); },
          [&] {
            // The engine drops keys that come before its first frame is on the screen, which the
            // page cannot tell: as a user would, type the word again when some of it was lost.
            if (latest("typed ") != "palmora" && std::chrono::steady_clock::now() - typedAt > std::chrono::seconds(5))
              type();
            return latest("typed ") == "palmora";
          });
  runCourse(course);
  if (HasFatalFailure())
    ADD_FAILURE() << "the input focus is on " << focusHolder();
}

INSTANTIATE_TEST_SUITE_P(Displays, HostedBrowserWindow,
                         ::testing::Values(HostedCase{"Bare", false, 0, 1280, 820},
                                           HostedCase{"Openbox", true, 0, 1280, 820},
                                           HostedCase{"BareAt144Dpi", false, 144, 1920, 1230},
                                           HostedCase{"OpenboxAt144Dpi", true, 144, 1920, 1230}),
                         [](const ::testing::TestParamInfo<HostedCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Displays, HostedBrowserWindowState,
                         ::testing::Values(HostedCase{"Bare", false, 0, 1280, 820},
                                           HostedCase{"Openbox", true, 0, 1280, 820}),
                         [](const ::testing::TestParamInfo<HostedCase>& info) { return info.param.name; });

} // namespace
} // namespace palmora
