// The client's own window on a virtual X display, with and without a window manager, as the
// desktop sees it through a connection of its own.

#include "platform/x11_window_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "definition/default_window_icon.h"
#include "tests/virtual_display.h"

#include <X11/Xutil.h>

namespace palmora {
namespace {

using namespace display_probe;

struct DisplayCase {
  const char* name;
  bool windowManager;
  int dpi;
  int width; // the client area of a window of 1280 × 820 logical pixels
  int height;
};

// GoogleTest calls this to print a parameter in failure output, so a failing case is named by its
// name alone.
void PrintTo(const DisplayCase& display, std::ostream* out) {
  *out << display.name;
}

// Runs `start` as the loop's first turn, then the loop until the course is through.
void runCourse(EventLoop& loop, const std::function<void()>& start, StepCourse& course) {
  // Atomic because the ticker thread reads it while the test thread writes it.
  std::atomic<bool> finished{false};
  // Each 25 ms tick posts the next check onto the loop, so the course's actions and checks run on
  // the loop's own thread between the layer's work.
  std::thread ticker([&] {
    while (!finished) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      loop.post([&] {
        // advance() returns true once the last step is through, which ends the loop.
        if (course.advance())
          loop.exit(0);
      });
    }
  });
  loop.run(start);
  // The ticker captures locals by reference, so it must stop and be joined before this function
  // returns.
  finished = true;
  ticker.join();
}

class X11WindowLayerOnDisplay : public ::testing::TestWithParam<DisplayCase> {
protected:
  void SetUp() override {
    // The roomy display is started with or without a window manager and at the case's dpi; an
    // empty name means no server came up.
    display_ = std::make_unique<VirtualDisplay>(VirtualDisplayOptions::roomy(GetParam().windowManager, GetParam().dpi));
    if (display_->name().empty())
      GTEST_SKIP() << "no X server could be started";
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    // A second connection that sees the window from outside, as any other client on the desktop
    // would.
    observer = display_->connection();
    layer = std::make_unique<X11WindowLayer>(loop);
    // Only the window's life is followed here: moves, resizes and focus changes are left out.
    layer->setEventSink([this](const WindowEvent& event) {
      if (event.kind == WindowEventKind::CloseRequested || event.kind == WindowEventKind::Destroyed)
        events.push_back(event);
    });
  }

  void TearDown() override {
    // The layer goes first, while the display it talks to still exists; the display is torn down
    // last.
    layer.reset();
    ::unsetenv("DISPLAY");
    display_.reset();
  }

  MainWindowSettings settings() const {
    MainWindowSettings made;
    made.width = 1280;
    made.height = 820;
    made.title = "Palmora";
    return made;
  }

  // On the loop's first turn: a window that cannot be made ends the loop.
  ::Window createWindow(const MainWindowSettings& made, const std::optional<RgbaImage>& icon) {
    Result<NativeWindowId> created = layer->createWindow(made, icon);
    if (!created) {
      ADD_FAILURE() << created.error().message;
      // Exit code 2 ends the run at once; window stays 0, so every later step's check fails and
      // stuck() names the step.
      loop.exit(2);
      return 0;
    }
    return static_cast<::Window>(*created);
  }

  // Viewable, and with a window manager also managed by it.
  bool shown(::Window window) const {
    // A window manager sets WM_STATE once it manages a window; a bare display has none to set it,
    // so being viewable is enough there.
    return isViewable(observer, window) &&
           (!GetParam().windowManager || !readProperty(observer, window, "WM_STATE").values.empty());
  }

  ::Window root() const { return DefaultRootWindow(observer); }

  // For failure messages.
  std::string describe(::Window window) const {
    std::optional<XWindowAttributes> attributes = attributesOf(observer, window);
    if (!attributes)
      return "the window is gone";
    WindowProperty state = readProperty(observer, window, "WM_STATE");
    // map_state is printed as its raw number, and the parent shows whether a window manager
    // reparented the window.
    return "map state " + std::to_string(attributes->map_state) + ", " +
           (treeOf(observer, window).parent == root() ? "on the root" : "in a frame") + ", WM_STATE " +
           (state.values.empty() ? "absent" : std::to_string(state.values[0]));
  }

  EventLoop loop;
  std::unique_ptr<X11WindowLayer> layer;
  std::vector<WindowEvent> events;
  ::Display* observer = nullptr;

private:
  std::unique_ptr<VirtualDisplay> display_;
};

// The window's name as a program reading WM_NAME by its type's encoding gets it.
std::string decodedWmName(::Display* connection, ::Window window) {
  XTextProperty property{};
  // With no WM_NAME at all, the result is an empty string.
  if (!XGetWMName(connection, window, &property))
    return {};
  char** list = nullptr;
  int count = 0;
  std::string name;
  // The conversion follows the property's own type, so the name decodes correctly whichever
  // encoding the layer used.
  if (Xutf8TextPropertyToTextList(connection, &property, &list, &count) == Success && count > 0)
    name = list[0];
  // Both the list and the property buffer are Xlib allocations and are freed here.
  if (list)
    XFreeStringList(list);
  XFree(property.value);
  return name;
}

TEST_P(X11WindowLayerOnDisplay, ShowsTheDesktopItsNameClassProcessProtocolsIconAndScaledSize) {
  const std::optional<RgbaImage> icon = loadDefaultWindowIcon();
  ASSERT_TRUE(icon.has_value());
  MainWindowSettings made = settings();
  // A non-ASCII title checks that both name properties carry the é intact.
  made.title = "Palmora Café";
  ::Window window = 0;
  StepCourse course;
  // No action: the window is made on the loop's first turn, and the step waits only for it to
  // appear.
  course.step("the window is shown", {}, [&] { return window && shown(window); });
  runCourse(
      loop,
      [&] {
        window = createWindow(made, icon);
      },
      course);
  // stuck() is empty when every step completed; otherwise describe() adds the window's state to
  // the failure.
  ASSERT_EQ(course.stuck(), "") << describe(window);

  WindowProperty netName = readProperty(observer, window, "_NET_WM_NAME");
  EXPECT_EQ(netName.type, "UTF8_STRING");
  EXPECT_EQ(netName.text, "Palmora Café");
  EXPECT_EQ(decodedWmName(observer, window), "Palmora Café")
      << "WM_NAME as " << readProperty(observer, window, "WM_NAME").type;
  // WM_CLASS holds instance then class, each NUL-terminated: 8 + 8 = 16 bytes, so the length must
  // be given for the embedded NULs to count.
  EXPECT_EQ(readProperty(observer, window, "WM_CLASS").text, std::string("palmora\0Palmora\0", 16));
  EXPECT_EQ(readProperty(observer, window, "_NET_WM_PID").values,
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())});
  WindowProperty protocols = readProperty(observer, window, "WM_PROTOCOLS");
  EXPECT_EQ(protocols.type, "ATOM");
  std::vector<std::string> protocolNames;
  for (std::uint32_t atom : protocols.values)
    protocolNames.push_back(atomName(observer, atom));
  EXPECT_NE(std::find(protocolNames.begin(), protocolNames.end(), "WM_DELETE_WINDOW"), protocolNames.end());
  EXPECT_NE(std::find(protocolNames.begin(), protocolNames.end(), "WM_TAKE_FOCUS"), protocolNames.end());

  // _NET_WM_ICON is width, height, then one ARGB item per pixel; RGBA bytes 10 20 30 FF become
  // 0xFF102030.
  std::vector<std::uint32_t> expectedIcon{icon->width, icon->height};
  // i + 3 < size stops before any trailing partial pixel.
  for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4)
    expectedIcon.push_back(static_cast<std::uint32_t>(icon->rgba[i + 3]) << 24 |
                           static_cast<std::uint32_t>(icon->rgba[i]) << 16 |
                           static_cast<std::uint32_t>(icon->rgba[i + 1]) << 8 | icon->rgba[i + 2]);
  WindowProperty iconProperty = readProperty(observer, window, "_NET_WM_ICON");
  EXPECT_EQ(iconProperty.type, "CARDINAL");
  // Compared with == so a mismatch prints two counts rather than thousands of items.
  EXPECT_TRUE(iconProperty.values == expectedIcon) << "the icon property has " << iconProperty.values.size()
                                                   << " items, not " << expectedIcon.size();

  std::optional<XWindowAttributes> attributes = attributesOf(observer, window);
  ASSERT_TRUE(attributes.has_value());
  EXPECT_EQ(attributes->width, GetParam().width);
  EXPECT_EQ(attributes->height, GetParam().height);
  // The layer's own view of the client area must agree with what the server reports.
  EXPECT_EQ(layer->clientArea(window)->width, GetParam().width);

  // The window manager decides where the window goes.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(observer, window, &hints, &supplied));
  // Neither position flag is set, leaving placement to the window manager.
  EXPECT_EQ(hints.flags & (USPosition | PPosition), 0);
  if (GetParam().windowManager) {
    EXPECT_NE(treeOf(observer, window).parent, root()) << "not taken into a frame";
    // NormalState means the window manager shows the window, neither withdrawn nor iconified.
    EXPECT_EQ(readProperty(observer, window, "WM_STATE").values.at(0), static_cast<std::uint32_t>(NormalState));
  } else {
    EXPECT_EQ(treeOf(observer, window).parent, root());
  }
}

TEST_P(X11WindowLayerOnDisplay, CloseRequestsAreTheSinksToRefuseAndHideShowAndReleaseReachTheScreen) {
  ::Window window = 0;
  // Sampled just after the close request arrives, before the test hides the window itself.
  bool stayedAfterCloseRequest = false;
  StepCourse course;
  course
      .step("the window is shown", {}, [&] { return window && shown(window); })
      .step(
          "a window manager's close request reaches the sink",
          [&] {
            sendCloseRequest(observer, window);
          },
          [&] { return !events.empty(); })
      .step(
          "the window is hidden",
          [&] {
            // The sink only records events, so the layer must not have hidden or destroyed the
            // window on its own.
            stayedAfterCloseRequest = shown(window);
            layer->hideWindow(window);
          },
          [&] {
            std::optional<XWindowAttributes> attributes = attributesOf(observer, window);
            // Existing but unmapped: a destroyed window has no attributes and fails this check.
            return attributes && attributes->map_state == IsUnmapped;
          })
      .step("the window is shown again", [&] { layer->showWindow(window); }, [&] { return shown(window); })
      .step("the released window is reported destroyed", [&] { layer->releaseWindow(window); },
            [&] { return events.size() >= 2; });
  runCourse(
      loop,
      [&] {
        window = createWindow(settings(), std::nullopt);
      },
      course);
  ASSERT_EQ(course.stuck(), "") << describe(window);

  // Lists the event kinds so a wrong count shows what actually arrived.
  std::string kinds;
  for (const WindowEvent& event : events)
    kinds += event.kind == WindowEventKind::CloseRequested ? "close-requested " : "destroyed ";
  ASSERT_EQ(events.size(), 2u) << kinds;
  EXPECT_EQ(events[0].window, window);
  EXPECT_EQ(events[0].kind, WindowEventKind::CloseRequested);
  EXPECT_TRUE(stayedAfterCloseRequest) << "the window went although the sink did not let it";
  EXPECT_EQ(events[1].window, window);
  EXPECT_EQ(events[1].kind, WindowEventKind::Destroyed);
  // No attributes means the server no longer knows the window.
  EXPECT_FALSE(attributesOf(observer, window).has_value()) << "the released window still exists";
}

// Each case runs with and without Openbox, at the default dpi and at 144 dpi, and the test names
// come from the case names.
INSTANTIATE_TEST_SUITE_P(Displays, X11WindowLayerOnDisplay,
                         ::testing::Values(DisplayCase{"Bare", false, 0, 1280, 820},
                                           DisplayCase{"Openbox", true, 0, 1280, 820},
                                           DisplayCase{"BareAt144Dpi", false, 144, 1920, 1230},
                                           DisplayCase{"OpenboxAt144Dpi", true, 144, 1920, 1230}),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

} // namespace
} // namespace palmora
