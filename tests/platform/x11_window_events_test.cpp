// The client window's events on a virtual X display, with and without a window manager, as
// other programs of the desktop cause them: moves and resizes, the keyboard focus, a new scale,
// and file drags from a drag source of the test's own.

#include "platform/x11_window_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/platform/x11_drop_source.h"
#include "tests/virtual_display.h"

#include <X11/Xutil.h>

namespace palmora {
namespace {

constexpr std::chrono::seconds kWaitLimit{30};

struct DisplayCase {
  const char* name;
  bool windowManager;
};

void PrintTo(const DisplayCase& display, std::ostream* out) {
  *out << display.name;
}

// One line per event, so a whole course compares at once and a failure shows it.
std::string described(const WindowEvent& event, NativeWindowId expectedWindow) {
  std::ostringstream out;
  const auto size = [&] { out << ' ' << event.size.width << 'x' << event.size.height; };
  const auto position = [&] { out << ' ' << event.position.x << ',' << event.position.y; };
  const auto paths = [&] {
    out << " [";
    for (std::size_t i = 0; i < event.paths.size(); ++i)
      out << (i ? ", " : "") << event.paths[i];
    out << ']';
  };
  switch (event.kind) {
  case WindowEventKind::Resized:
    out << "Resized";
    size();
    break;
  case WindowEventKind::Moved:
    out << "Moved";
    position();
    break;
  case WindowEventKind::Focused:
    out << "Focused";
    break;
  case WindowEventKind::Blurred:
    out << "Blurred";
    break;
  case WindowEventKind::ScaleChanged:
    out << "ScaleChanged " << event.scale;
    size();
    break;
  case WindowEventKind::DragEntered:
    out << "DragEntered";
    position();
    paths();
    break;
  case WindowEventKind::DraggedOver:
    out << "DraggedOver";
    position();
    break;
  case WindowEventKind::Dropped:
    out << "Dropped";
    position();
    paths();
    break;
  case WindowEventKind::DragLeft:
    out << "DragLeft";
    break;
  case WindowEventKind::Destroyed:
    out << "Destroyed";
    break;
  default:
    out << "event of kind " << static_cast<int>(event.kind);
    break;
  }
  if (event.window != expectedWindow)
    out << " of window " << event.window;
  return out.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += "\n  " + line;
  return text.empty() ? " (none)" : text;
}

class X11WindowEvents : public ::testing::TestWithParam<DisplayCase> {
protected:
  void SetUp() override {
    display_ = std::make_unique<VirtualDisplay>(VirtualDisplayOptions::roomy(GetParam().windowManager));
    if (display_->name().empty())
      GTEST_SKIP() << "no X server could be started";
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    layer = std::make_unique<X11WindowLayer>(loop);
    layer->setEventSink([this](const WindowEvent& event) {
      std::lock_guard lock(eventsLock_);
      events_.push_back(event);
    });
  }

  void TearDown() override {
    layer.reset();
    ::unsetenv("DISPLAY");
    display_.reset();
  }

  // Runs the loop on this thread with the client's window made on its first turn, while `drive`
  // acts on a thread of its own through a display connection of its own; the loop ends with it.
  void run(const std::function<void()>& drive) {
    std::thread driver;
    loop.run([&] {
      MainWindowSettings settings;
      settings.width = 1280;
      settings.height = 820;
      settings.title = "Palmora";
      Result<NativeWindowId> created = layer->createWindow(settings, std::nullopt);
      if (!created) {
        ADD_FAILURE() << created.error().message;
        loop.exit(2);
        return;
      }
      window = static_cast<::Window>(*created);
      driver = std::thread([&] {
        desktop = XOpenDisplay(display_->name().c_str());
        if (!desktop) {
          ADD_FAILURE() << "the test's own connection could not be opened";
        } else {
          drive();
          XCloseDisplay(desktop);
        }
        loop.post([this] { loop.exit(0); });
      });
    });
    if (driver.joinable())
      driver.join();
  }

  // --- On the driver's thread. ---

  bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    for (;;) {
      if (whileWaiting)
        whileWaiting();
      if (condition())
        return true;
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Runs `call` on the loop's thread, as every call of the layer must be, and returns its result.
  template <typename Call>
  auto onLoop(Call call) -> decltype(call()) {
    using Value = decltype(call());
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> result = promise->get_future();
    loop.post([promise, call] {
      if constexpr (std::is_void_v<Value>) {
        call();
        promise->set_value();
      } else {
        promise->set_value(call());
      }
    });
    // The loop only ends once the driver is through.
    return result.get();
  }

  std::size_t mark() {
    std::lock_guard lock(eventsLock_);
    return events_.size();
  }

  // The events since `from`, of the given kinds (all when empty), less the barriers' own.
  std::vector<std::string> reportedSince(std::size_t from, const std::vector<WindowEventKind>& kinds = {}) {
    std::lock_guard lock(eventsLock_);
    std::vector<std::string> lines;
    for (std::size_t i = from; i < events_.size(); ++i) {
      const WindowEventKind kind = events_[i].kind;
      if (kind == WindowEventKind::CloseRequested ||
          (!kinds.empty() && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()))
        continue;
      lines.push_back(described(events_[i], window));
    }
    return lines;
  }

  bool reportedSinceHas(std::size_t from, const std::string& line) {
    std::vector<std::string> lines = reportedSince(from);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Sends the window a close request, as a window manager does, and waits for its report: the
  // server hands the layer events in order, so whatever the display did to the window before
  // has been reported by then, and an event missing now never comes.
  bool barrier() {
    const auto closeRequests = [this] {
      std::lock_guard lock(eventsLock_);
      return std::count_if(events_.begin(), events_.end(),
                           [](const WindowEvent& e) { return e.kind == WindowEventKind::CloseRequested; });
    };
    const auto before = closeRequests();
    display_probe::sendCloseRequest(desktop, window);
    return waitUntil([&] { return closeRequests() > before; });
  }

  std::vector<long> property(::Window of, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(desktop, of, XInternAtom(desktop, name, False), 0, 64, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data && format == 32)
      values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + items);
    if (data)
      XFree(data);
    return values;
  }

  // Has the layer take a program's window of `windowClass` into the client's window, as the
  // engine does with its browser's. The layer learns of the window from its creation, and asks
  // the server to tell it of new windows without waiting for it: true once the server took that
  // in, and a window made now is seen.
  bool awaitHostedWindow(const char* windowClass) {
    onLoop([&] { layer->adoptWindowOfClass(window, windowClass); });
    return waitUntil([&] {
      XWindowAttributes attributes{};
      XGetWindowAttributes(desktop, DefaultRootWindow(desktop), &attributes);
      return (attributes.all_event_masks & SubstructureNotifyMask) != 0;
    });
  }

  // The window manager's process, 0 without one.
  pid_t windowManager() const { return display_->windowManagerProcess(); }

  // A top-level window of that program's, not yet shown.
  ::Window makeHostedWindow(const char* windowClass) {
    ::Window hosted = XCreateSimpleWindow(desktop, DefaultRootWindow(desktop), 0, 0, 100, 100, 0, 0, 0);
    XClassHint hint{const_cast<char*>("page"), const_cast<char*>(windowClass)};
    XSetClassHint(desktop, hosted, &hint);
    long normal = static_cast<long>(XInternAtom(desktop, "_NET_WM_WINDOW_TYPE_NORMAL", False));
    XChangeProperty(desktop, hosted, XInternAtom(desktop, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&normal), 1);
    XSync(desktop, False);
    return hosted;
  }

  // On screen, and with a window manager taken in by it.
  bool managedAndViewable(::Window of) {
    return viewable(of) && (!GetParam().windowManager || !property(of, "WM_STATE").empty());
  }

  bool viewable(::Window of) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(desktop, of, &attributes) && attributes.map_state == IsViewable;
  }

  // On screen, and with a window manager framed by it.
  bool shown() {
    return viewable(window) && (!GetParam().windowManager || (!property(window, "WM_STATE").empty() &&
                                                              property(window, "_NET_FRAME_EXTENTS").size() == 4));
  }

  // Shown, and with a window manager given the focus that a new window gets, which may come after
  // the window is framed.
  bool shownAndActivated() {
    return shown() && (!GetParam().windowManager || reportedSinceHas(0, "Focused"));
  }

  ::Window parentOf(::Window of) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(desktop, of, &root, &parent, &children, &count))
      return 0;
    if (children)
      XFree(children);
    return parent;
  }

  // Where the window and its frame, if any, start on the screen.
  WindowPoint outerOrigin() {
    const ::Window root = DefaultRootWindow(desktop);
    ::Window outer = window;
    for (::Window parent = parentOf(outer); parent && parent != root; parent = parentOf(outer))
      outer = parent;
    XWindowAttributes attributes{};
    XGetWindowAttributes(desktop, outer, &attributes);
    return {attributes.x, attributes.y};
  }

  WindowPoint clientOrigin() {
    int x = 0, y = 0;
    ::Window ignored = 0;
    XTranslateCoordinates(desktop, window, DefaultRootWindow(desktop), 0, 0, &x, &y, &ignored);
    return {x, y};
  }

  WindowSize clientSize() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(desktop, window, &attributes);
    return {attributes.width, attributes.height};
  }

  ::Window inputFocus() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(desktop, &focus, &revert);
    return focus;
  }

  // A window of the test's own, shown (and managed, with a window manager).
  ::Window makeOtherWindow() {
    ::Window other = XCreateSimpleWindow(desktop, DefaultRootWindow(desktop), 0, 0, 200, 200, 0, 0, 0);
    XMapWindow(desktop, other);
    XSync(desktop, False);
    return other;
  }

  EventLoop loop;
  std::unique_ptr<X11WindowLayer> layer;
  ::Window window = 0;
  ::Display* desktop = nullptr; // the driver's
  std::function<void()> whileWaiting; // what the driver tends to while it waits

private:
  std::unique_ptr<VirtualDisplay> display_;
  std::mutex eventsLock_;
  std::vector<WindowEvent> events_;
};

struct Placement {
  const char* what;
  std::optional<WindowPoint> moveTo;
  std::optional<WindowSize> resizeTo;
};

TEST_P(X11WindowEvents, ReportsTheNewSizeAndTheOuterPlaceOfAMovedOrResizedWindow) {
  const Placement placements[] = {
      {"moved and resized", WindowPoint{100, 80}, WindowSize{900, 600}},
      {"moved", WindowPoint{300, 200}, std::nullopt},
      {"resized", std::nullopt, WindowSize{1000, 700}},
  };
  run([&] {
    ASSERT_TRUE(waitUntil([&] { return shownAndActivated(); })) << "the window is not shown and activated";
    ASSERT_TRUE(barrier());
    for (const Placement& placement : placements) {
      SCOPED_TRACE(placement.what);
      const std::size_t from = mark();
      // As another program asks it; with a window manager the request goes through it.
      if (placement.moveTo && placement.resizeTo)
        XMoveResizeWindow(desktop, window, placement.moveTo->x, placement.moveTo->y,
                          static_cast<unsigned>(placement.resizeTo->width),
                          static_cast<unsigned>(placement.resizeTo->height));
      else if (placement.moveTo)
        XMoveWindow(desktop, window, placement.moveTo->x, placement.moveTo->y);
      else
        XResizeWindow(desktop, window, static_cast<unsigned>(placement.resizeTo->width),
                      static_cast<unsigned>(placement.resizeTo->height));
      XSync(desktop, False);

      std::vector<std::string> expected;
      if (placement.resizeTo)
        expected.push_back("Resized " + std::to_string(placement.resizeTo->width) + "x" +
                           std::to_string(placement.resizeTo->height));
      if (placement.moveTo)
        expected.push_back("Moved " + std::to_string(placement.moveTo->x) + "," +
                           std::to_string(placement.moveTo->y));
      // The outer corner goes where asked (north-west gravity: the frame's, with one).
      ASSERT_TRUE(waitUntil([&] {
        return (!placement.moveTo || outerOrigin() == *placement.moveTo) &&
               (!placement.resizeTo || clientSize() == *placement.resizeTo);
      })) << "the window is at " << outerOrigin().x << "," << outerOrigin().y << ", " << clientSize().width << "x"
          << clientSize().height;
      ASSERT_TRUE(waitUntil([&] { return reportedSinceHas(from, expected.back()); }))
          << "no " << expected.back() << "; reported:" << joined(reportedSince(from));
      ASSERT_TRUE(barrier());
      EXPECT_EQ(reportedSince(from), expected) << "reported:" << joined(reportedSince(from));
      if (GetParam().windowManager) {
        // The outer place is the client area's less the frame's left and top.
        std::vector<long> extents = property(window, "_NET_FRAME_EXTENTS");
        ASSERT_EQ(extents.size(), 4u);
        EXPECT_NE(extents[0] + extents[2], 0) << "openbox drew no frame: the case tests nothing";
        EXPECT_EQ(clientOrigin(), (WindowPoint{outerOrigin().x + static_cast<int>(extents[0]),
                                               outerOrigin().y + static_cast<int>(extents[2])}));
      }
    }
  });
}

// Another program may destroy the window (as `xdotool windowclose` does): the window is gone as
// if the client had let go of it, and the layer says so once.
TEST_P(X11WindowEvents, ReportsAWindowAnotherProgramDestroyedAsDestroyed) {
  run([&] {
    ASSERT_TRUE(waitUntil([&] { return shownAndActivated(); })) << "the window is not shown and activated";
    const std::size_t from = mark();
    XDestroyWindow(desktop, window);
    XSync(desktop, False);
    ASSERT_TRUE(waitUntil([&] { return reportedSinceHas(from, "Destroyed"); }))
        << "reported:" << joined(reportedSince(from));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(reportedSince(from, {WindowEventKind::Destroyed}), std::vector<std::string>{"Destroyed"});
    EXPECT_FALSE(onLoop([&] { return layer->clientArea(window).has_value(); })) << "the layer still holds it";
  });
}

enum class FocusTarget { Window, Hosted, Other };

struct FocusMove {
  const char* what;
  FocusTarget to;
  FocusTarget settlesOn; // the focus given to the window goes on to the hosted one
  std::vector<std::string> reported;
};

TEST_P(X11WindowEvents, ReportsTheFocusOfTheWindowAndItsHostedWindowAsOne) {
  const FocusMove moves[] = {
      {"to the window", FocusTarget::Window, FocusTarget::Hosted, {"Focused"}},
      {"to another window", FocusTarget::Other, FocusTarget::Other, {"Blurred"}},
      {"to the hosted window", FocusTarget::Hosted, FocusTarget::Hosted, {"Focused"}},
      {"from the hosted window to the window", FocusTarget::Window, FocusTarget::Hosted, {}},
      {"to another window again", FocusTarget::Other, FocusTarget::Other, {"Blurred"}},
  };
  constexpr const char* kHostedClass = "PalmoraTestPage";
  run([&] {
    ASSERT_TRUE(waitUntil([&] { return shown(); })) << "the window is not shown";
    // A program's window taken into the client's, as the engine's is.
    ASSERT_TRUE(awaitHostedWindow(kHostedClass));
    ::Window hosted = makeHostedWindow(kHostedClass);
    ASSERT_TRUE(waitUntil([&] { return parentOf(hosted) == window; })) << "the window was not taken in";
    ::Window other = makeOtherWindow();
    ASSERT_TRUE(waitUntil([&] { return managedAndViewable(other); })) << "the other window is not shown";
    // The course starts with the focus elsewhere; and a hosted window shown while nothing has
    // the focus takes it, late enough to upset the course.
    XSetInputFocus(desktop, other, RevertToParent, CurrentTime);
    XSync(desktop, False);
    ASSERT_TRUE(waitUntil([&] { return inputFocus() == other; }));
    XMapWindow(desktop, hosted);
    XSync(desktop, False);
    ASSERT_TRUE(waitUntil([&] { return viewable(hosted); })) << "the hosted window is not shown";
    ASSERT_TRUE(barrier());
    ASSERT_EQ(inputFocus(), other);

    const auto xWindow = [&](FocusTarget target) {
      return target == FocusTarget::Window ? window : target == FocusTarget::Hosted ? hosted : other;
    };
    for (const FocusMove& move : moves) {
      SCOPED_TRACE(move.what);
      const std::size_t from = mark();
      XSetInputFocus(desktop, xWindow(move.to), RevertToParent, CurrentTime);
      XSync(desktop, False);
      ASSERT_TRUE(waitUntil([&] { return inputFocus() == xWindow(move.settlesOn); }))
          << "the focus is on " << inputFocus() << " (window " << window << ", hosted " << hosted << ", other "
          << other << ")";
      ASSERT_TRUE(barrier());
      EXPECT_EQ(reportedSince(from, {WindowEventKind::Focused, WindowEventKind::Blurred}), move.reported);
    }
  });
}

struct ScaleStep {
  const char* what;
  std::optional<std::string> resources; // unset: the property is removed
  std::vector<std::string> reported;
  WindowSize size;
  double scale;
};

// A program shows its window at once: the window manager may have that request in hand when the
// layer takes the window in, and, answering it late, take the window into a frame of its own.
TEST_P(X11WindowEvents, KeepsAHostedWindowThatAskedToBeShownBeforeItWasTakenIn) {
  constexpr const char* kHostedClass = "PalmoraTestPage";
  run([&] {
    ASSERT_TRUE(waitUntil([&] { return shown(); })) << "the window is not shown";
    ASSERT_TRUE(awaitHostedWindow(kHostedClass)) << "nobody watches the root window for new windows";
    // The window manager is held while the window asks to be shown and is taken in.
    if (windowManager())
      ::kill(windowManager(), SIGSTOP);
    ::Window hosted = makeHostedWindow(kHostedClass);
    XMapWindow(desktop, hosted);
    XSync(desktop, False);
    const bool takenIn = waitUntil([&] { return parentOf(hosted) == window; });
    if (windowManager())
      ::kill(windowManager(), SIGCONT);
    ASSERT_TRUE(takenIn) << "the window was not taken in";
    // The window manager handles requests in order: once it has framed a window shown after,
    // it has answered the hosted window's.
    ::Window other = makeOtherWindow();
    ASSERT_TRUE(waitUntil([&] { return managedAndViewable(other); })) << "the other window is not shown";
    EXPECT_TRUE(waitUntil([&] { return parentOf(hosted) == window && viewable(hosted); }))
        << "the hosted window is in window " << parentOf(hosted) << ", not in the client's " << window;
    // The manager updates its list last when it lets a window go.
    const auto listed = [&] {
      const std::vector<long> managed = property(DefaultRootWindow(desktop), "_NET_CLIENT_LIST");
      return std::count(managed.begin(), managed.end(), static_cast<long>(hosted)) > 0;
    };
    EXPECT_TRUE(waitUntil([&] { return !listed(); })) << "the window manager still lists the hosted window as its own";
    EXPECT_TRUE(parentOf(hosted) == window && viewable(hosted)) << "the manager's late clean-up took the window out";
    EXPECT_TRUE(property(hosted, "WM_STATE").empty());
  });
}

TEST_P(X11WindowEvents, KeepsTheLogicalSizeWhenTheDesktopScaleChanges) {
  const ScaleStep steps[] = {
      {"144 dpi", "Xft.dpi:\t144\n", {"ScaleChanged 1.5 1920x1230", "Resized 1920x1230"}, {1920, 1230}, 1.5},
      {"another resource at the same dpi", "Xft.antialias:\t1\nXft.dpi:\t144\n", {}, {1920, 1230}, 1.5},
      {"192 dpi", "Xft.dpi:\t192\n", {"ScaleChanged 2 2560x1640", "Resized 2560x1640"}, {2560, 1640}, 2.0},
      {"no resources", std::nullopt, {"ScaleChanged 1 1280x820", "Resized 1280x820"}, {1280, 820}, 1.0},
  };
  run([&] {
    ASSERT_TRUE(waitUntil([&] { return shown(); })) << "the window is not shown";
    ASSERT_TRUE(barrier());
    const ::Window root = DefaultRootWindow(desktop);
    for (const ScaleStep& step : steps) {
      SCOPED_TRACE(step.what);
      const std::size_t from = mark();
      if (step.resources)
        XChangeProperty(desktop, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(step.resources->data()),
                        static_cast<int>(step.resources->size()));
      else
        XDeleteProperty(desktop, root, XA_RESOURCE_MANAGER);
      XSync(desktop, False);
      ASSERT_TRUE(waitUntil([&] {
        return clientSize() == step.size && (step.reported.empty() || reportedSinceHas(from, step.reported.back()));
      })) << "the window is " << clientSize().width << "x" << clientSize().height
          << "; reported:" << joined(reportedSince(from));
      ASSERT_TRUE(barrier());
      // A window manager may also move a grown window back onto the screen.
      EXPECT_EQ(reportedSince(from, {WindowEventKind::ScaleChanged, WindowEventKind::Resized}), step.reported);
      const std::optional<ClientArea> area = onLoop([&] { return layer->clientArea(window); });
      ASSERT_TRUE(area.has_value());
      EXPECT_EQ((WindowSize{area->width, area->height}), step.size);
      EXPECT_EQ(area->scale, step.scale);
    }
  });
}

enum class DragEnd { Drop, Leave };

struct Drag {
  const char* what;
  std::vector<std::string> types;
  DragEnd end;
  bool accepted;
  std::vector<std::string> reported;
};

TEST_P(X11WindowEvents, ReportsFileDragsFromAnotherProgramAndRefusesOthers) {
  const std::string kPaths = "[/tmp/a b.txt, /tmp/c.txt]";
  const std::vector<std::string> dropped{"DragEntered 40,30 " + kPaths, "DraggedOver 250,120",
                                         "Dropped 250,120 " + kPaths};
  const Drag drags[] = {
      {"files dropped", {"text/uri-list"}, DragEnd::Drop, true, dropped},
      {"files among more types than the message holds, dropped",
       {"text/plain", "UTF8_STRING", "STRING", "text/uri-list"},
       DragEnd::Drop,
       true,
       dropped},
      {"files taken away again",
       {"text/uri-list", "text/plain"},
       DragEnd::Leave,
       true,
       {"DragEntered 40,30 " + kPaths, "DraggedOver 250,120", "DragLeft"}},
      {"text taken away again", {"text/plain"}, DragEnd::Leave, false, {}},
      {"text dropped nonetheless", {"text/plain", "UTF8_STRING"}, DragEnd::Drop, false, {}},
  };
  run([&] {
    ASSERT_TRUE(waitUntil([&] { return shownAndActivated(); })) << "the window is not shown and activated";
    // Only file URIs count, percent-decoded.
    X11DropSource source(desktop, {{"text/uri-list", "# from a file manager\r\nfile:///tmp/a%20b.txt\r\n"
                                                     "https://example.com/d.txt\r\nfile:///tmp/c.txt\r\n"},
                                   {"text/plain", "/tmp/a b.txt"},
                                   {"UTF8_STRING", "/tmp/a b.txt"},
                                   {"STRING", "/tmp/a b.txt"}});
    whileWaiting = [&] { source.pump(); };
    ASSERT_TRUE(barrier());
    const WindowPoint origin = clientOrigin();
    for (const Drag& drag : drags) {
      SCOPED_TRACE(drag.what);
      const std::size_t from = mark();
      const std::size_t statuses = source.statuses.size();
      const std::size_t finishes = source.finishes.size();
      source.enter(window, drag.types);
      // As a source does, each position only once the one before is answered.
      source.position(window, origin.x + 40, origin.y + 30);
      ASSERT_TRUE(waitUntil([&] { return source.statuses.size() == statuses + 1; })) << "no status";
      if (drag.accepted) {
        ASSERT_TRUE(waitUntil([&] { return !reportedSince(from).empty(); })) << "no drag reported";
      }
      source.position(window, origin.x + 250, origin.y + 120);
      ASSERT_TRUE(waitUntil([&] { return source.statuses.size() == statuses + 2; })) << "no second status";
      if (drag.end == DragEnd::Drop) {
        source.drop(window);
        ASSERT_TRUE(waitUntil([&] { return source.finishes.size() == finishes + 1; })) << "no finished message";
        const XdndAnswer& finished = source.finishes.back();
        EXPECT_EQ(finished.target, window);
        EXPECT_EQ(finished.accepted, drag.accepted);
        EXPECT_EQ(finished.action, drag.accepted ? "XdndActionCopy" : "");
      } else {
        source.leave(window);
      }
      ASSERT_TRUE(barrier());
      EXPECT_EQ(reportedSince(from), drag.reported) << "reported:" << joined(reportedSince(from));
      for (std::size_t i = statuses; i < source.statuses.size(); ++i) {
        const XdndAnswer& status = source.statuses[i];
        EXPECT_EQ(status.target, window);
        EXPECT_EQ(status.accepted, drag.accepted) << "status " << i - statuses;
        EXPECT_EQ(status.action, drag.accepted ? "XdndActionCopy" : "") << "status " << i - statuses;
      }
      EXPECT_EQ(source.finishes.size(), finishes + (drag.end == DragEnd::Drop ? 1 : 0));
    }
    whileWaiting = nullptr;
  });
}

INSTANTIATE_TEST_SUITE_P(Displays, X11WindowEvents,
                         ::testing::Values(DisplayCase{"Bare", false}, DisplayCase{"Openbox", true}),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

} // namespace
} // namespace palmora
