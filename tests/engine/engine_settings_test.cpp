// The settings the engine applies to every page, checked in a real browser (headless, or shown in
// a window of the client's own on a display of the test's own) that the test also drives from
// outside, as a user's keys, wheel, gestures and drops would reach it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "devtools_socket.h"
#include "engine_run.h"
// Xlib after the test framework: its macros (None, Bool) would clash with names there.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace palmora {
namespace {

using testing::DevToolsSocket;
using Json = nlohmann::json;

// The page reports every key and wheel turn it sees with whether something stopped the engine's
// own handling, to the client and in its list `reports`.
constexpr const char* kPage = R"(<!doctype html><body style="margin:0;height:100vh">
<script>
  window.reports = [];
  const report = (text) => { reports.push(text); window.ipc.postMessage(text); };
  addEventListener('keydown', (e) => report('key ' + e.key + ' ' + e.defaultPrevented));
  addEventListener('wheel', (e) => report('wheel ' + e.ctrlKey + ' ' + e.defaultPrevented));
  window.ipc.postMessage('ready');
</script>)";

// A page in a real browser, headless unless shown in a window, that a second client drives once
// the page is ready.
struct DrivenPage {
  ~DrivenPage() {
    if (driver.joinable())
      driver.join();
  }

  // Runs `attributes` until `drive` has run on a thread of its own with a client attached to the
  // page (its session id given), and a message of the page has come for each prefix in `awaited`.
  bool run(WebViewAttributes attributes, std::function<void(DevToolsSocket&, const std::string&)> drive,
           std::vector<std::string> awaited = {}) {
    // The outside client's port; the engine's own switches stay as they are.
    attributes.additionalBrowserArgs =
        attributes.additionalBrowserArgs.value_or("") + " --remote-debugging-port=0";
    const std::string url = attributes.url;
    const std::filesystem::path folder = attributes.dataFolder.value_or(engine.dataFolder().string());
    engine.onMessage = [this, url, folder, drive](const std::string&, const std::string& text) {
      if (text != "ready" || driver.joinable())
        return;
      driver = std::thread([this, url, folder, drive] {
        std::optional<DevToolsSocket> socket = DevToolsSocket::open(folder);
        if (socket) {
          std::string session;
          const Json targets = socket->call("Target.getTargets")["result"]["targetInfos"];
          for (const Json& target : targets) {
            if (target.value("type", "") != "page" || target.value("url", "") != url)
              continue;
            pageTarget = target.value("targetId", "");
            session = socket
                          ->call("Target.attachToTarget",
                                 {{"targetId", target["targetId"]}, {"flatten", true}})["result"]
                          .value("sessionId", "");
          }
          if (!session.empty())
            drive(*socket, session);
          else
            failure = "the page was not found among the browser's targets";
        } else {
          failure = "the browser announced no debugging port";
        }
        finished = true;
      });
    };
    auto done = [this, awaited] {
      for (const std::string& prefix : awaited) {
        auto found =
            std::find_if(engine.messages.begin(), engine.messages.end(),
                         [&](const PostedMessage& message) { return message.text.starts_with(prefix); });
        if (found == engine.messages.end())
          return false;
      }
      return finished.load();
    };
    return engine.run(std::move(attributes), done) && failure.empty();
  }

  static Json evaluate(DevToolsSocket& socket, const std::string& session, const std::string& expression) {
    Json answer =
        socket.call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    return answer["result"]["result"].value("value", Json());
  }

  // The value of `expression` once `holds` takes it, or its last value when that does not come
  // within bounds: what input does to the page reaches it a little after the input.
  static Json waitFor(DevToolsSocket& socket, const std::string& session, const std::string& expression,
                      const std::function<bool(const Json&)>& holds, int attempts = 100) {
    Json value = evaluate(socket, session, expression);
    for (int i = 0; !holds(value) && i < attempts; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      value = evaluate(socket, session, expression);
    }
    return value;
  }

  static void press(DevToolsSocket& socket, const std::string& session, const std::string& key,
                    const std::string& code, int keyCode, int modifiers) {
    for (const char* type : {"rawKeyDown", "keyUp"})
      socket.call("Input.dispatchKeyEvent",
                  {{"type", type},
                   {"modifiers", modifiers},
                   {"key", key},
                   {"code", code},
                   {"windowsVirtualKeyCode", keyCode},
                   {"nativeVirtualKeyCode", keyCode}},
                  session);
  }

  // The page shown in a window of the client's own, on the display that DISPLAY names.
  void showInWindow() {
    ChromiumOptions headed;
    headed.headless = false;
    engine.engine = std::make_unique<ChromiumEngine>(engine.loop, headed);
  }

  EngineRun engine;
  std::string pageTarget; // the page's target id, once the driver has found it
  std::thread driver;
  std::atomic<bool> finished{false};
  std::string failure;
};

constexpr int kCtrl = 2;
constexpr int kShift = 8;

// Which way the page is zoomed: in (1), out (-1) or not at all (0).
int zoomOf(const Json& ratio) {
  const double value = ratio.is_number() ? ratio.get<double>() : 1;
  return (value > 1) - (value < 1);
}

struct ZoomKey {
  const char* key;
  const char* code;
  int keyCode;
  int zoom; // where the page's zoom stands after the key while zooming is on
};

TEST(EngineSettings, ZoomKeysZoomOnlyWhenZoomingIsOn) {
  TestServer server([](const TestRequest&) { return htmlPage(kPage); });
  constexpr ZoomKey in{"=", "Equal", 187, 1};
  constexpr ZoomKey out{"-", "Minus", 189, -1};
  constexpr ZoomKey reset{"0", "Digit0", 48, 0};
  // Ctrl+0 is seen to work only after something has zoomed.
  const std::vector<std::vector<ZoomKey>> courses = {{out}, {in, reset}};
  for (const std::vector<ZoomKey>& keys : courses) {
    for (bool zoomOn : {false, true}) {
      DrivenPage page;
      WebViewAttributes attributes = page.engine.attributes(server.url("/"));
      attributes.zoomHotkeysEnabled = zoomOn;
      std::vector<int> zooms;
      std::vector<std::string> awaited;
      for (const ZoomKey& key : keys)
        awaited.push_back(std::string("key ") + key.key);
      ASSERT_TRUE(page.run(
          std::move(attributes),
          [&](DevToolsSocket& socket, const std::string& session) {
            for (const ZoomKey& key : keys) {
              DrivenPage::press(socket, session, key.key, key.code, key.keyCode, kCtrl);
              Json ratio = DrivenPage::evaluate(socket, session, "devicePixelRatio");
              if (zoomOn)
                ratio = DrivenPage::waitFor(socket, session, "devicePixelRatio",
                                            [&](const Json& r) { return zoomOf(r) == key.zoom; });
              zooms.push_back(zoomOf(ratio));
            }
          },
          awaited))
          << page.engine.attachError << page.failure;
      std::vector<int> expected;
      for (const ZoomKey& key : keys) {
        EXPECT_TRUE(page.engine.receivedText(std::string("key ") + key.key + (zoomOn ? " false" : " true")))
            << key.key << " " << zoomOn;
        expected.push_back(zoomOn ? key.zoom : 0);
      }
      EXPECT_EQ(zooms, expected) << zoomOn;
    }
  }
}

// Polls (of 50 ms) for a page held back, or shown on a busy machine, to take a wheel.
constexpr int kShownWithin = 600;

// What the page told the client, for a failure to show.
std::string toldTexts(const EngineRun& run) {
  std::string texts;
  for (const PostedMessage& message : run.messages)
    texts += "\"" + message.text + "\" ";
  return texts;
}

// Turns the mouse wheel over the middle of `window` a notch (button 4 up, 5 down), as a user at
// the display would, with Ctrl held when `ctrl` is set.
void turnWheel(::Display* user, NativeWindowId window, unsigned button, bool ctrl) {
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(user, static_cast<::Window>(window), DefaultRootWindow(user), 640, 410, &x, &y,
                        &child);
  XTestFakeMotionEvent(user, -1, x, y, CurrentTime);
  const KeyCode control = XKeysymToKeycode(user, XK_Control_L);
  if (ctrl)
    XTestFakeKeyEvent(user, control, True, CurrentTime);
  XTestFakeButtonEvent(user, button, True, CurrentTime);
  XTestFakeButtonEvent(user, button, False, CurrentTime);
  if (ctrl)
    XTestFakeKeyEvent(user, control, False, CurrentTime);
  XSync(user, False);
}

// Ctrl with the mouse wheel, turned at a real display: a wheel event sent through the debugging
// protocol does not zoom even where zooming is on.
TEST(EngineSettings, CtrlWheelZoomsOnlyWhenZoomingIsOn) {
  VirtualDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << "no X server could be started";
  testing::ScopedEnvironment shown({{"DISPLAY", display.name()}});
  TestServer server([](const TestRequest&) { return htmlPage(kPage); });
  struct Case {
    unsigned button; // 4 turns the wheel up, 5 down
    int zoom;        // where the page's zoom stands after it while zooming is on
  };
  for (const Case& c : {Case{4, 1}, Case{5, -1}}) {
    for (bool zoomOn : {false, true}) {
      DrivenPage page;
      page.showInWindow();
      WebViewAttributes attributes = page.engine.attributes(server.url("/"));
      attributes.zoomHotkeysEnabled = zoomOn;
      Json ratio;
      ASSERT_TRUE(page.run(std::move(attributes),
                           [&](DevToolsSocket& socket, const std::string& session) {
                             ::Display* user = XOpenDisplay(display.name().c_str());
                             if (!user)
                               return;
                             // A page takes no wheel before it is shown: as a user would, turn the
                             // wheel again while the page has seen none (a busy machine may take
                             // its time to show it).
                             int turns = 0;
                             DrivenPage::waitFor(
                                 socket, session, "reports.some(r => r.startsWith('wheel'))",
                                 [&](const Json& seen) {
                                   if (seen != true && turns++ % 10 == 0)
                                     turnWheel(user, page.engine.window, c.button, true);
                                   return seen == true;
                                 },
                                 kShownWithin);
                             XCloseDisplay(user);
                             ratio =
                                 DrivenPage::waitFor(socket, session, "devicePixelRatio", [&](const Json& r) {
                                   return zoomOf(r) == (zoomOn ? c.zoom : 0);
                                 });
                           },
                           {"wheel"}))
          << page.engine.attachError << page.failure << " told: " << toldTexts(page.engine);
      EXPECT_TRUE(page.engine.receivedText(zoomOn ? "wheel true false" : "wheel true true")) << zoomOn;
      EXPECT_EQ(zoomOf(ratio), zoomOn ? c.zoom : 0) << ratio << " " << c.button << " " << zoomOn;
    }
  }
}

// The engine takes a Ctrl+wheel the page did not see as its own: a wheel turned before the page is
// first shown zooms it with nothing the page could do.
TEST(EngineSettings, AZoomThePageCouldNotStopIsUndoneWhileZoomingIsOff) {
  VirtualDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << "no X server could be started";
  testing::ScopedEnvironment shown({{"DISPLAY", display.name()}});
  // The page's first paint waits for its style sheet, which the server holds back until the
  // wheel has been turned.
  std::atomic<bool> release{false};
  TestServer server([&](const TestRequest& request) {
    if (request.target != "/held.css")
      return htmlPage(R"(<!doctype html><link rel="stylesheet" href="/held.css"><body>held)");
    for (int i = 0; !release && i < 600; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TestResponse sheet;
    sheet.headers = {{"Content-Type", "text/css"}};
    sheet.body = "body { margin: 0; height: 100vh }";
    return sheet;
  });
  for (bool zoomOn : {false, true}) {
    // The browser stops holding an unpainted page back after a while of its own, and then the
    // page takes the turn like any other (which the test above covers): on a busy machine that
    // while can pass before the turn, and the page is started again.
    bool pageSawTheTurn = true;
    for (int start = 0; start < 4 && pageSawTheTurn; ++start) {
      release = false;
      DrivenPage page;
      page.showInWindow();
      WebViewAttributes attributes = page.engine.attributes(server.url("/"));
      attributes.zoomHotkeysEnabled = zoomOn;
      // Before the document's own content: the page is ready as soon as its document exists.
      attributes.pageScripts.push_back(
          {"window.reports = [];"
           "addEventListener('wheel', (e) => {"
           "  reports.push('wheel ' + e.ctrlKey);"
           "  window.ipc.postMessage('wheel ' + e.ctrlKey);"
           "});"
           "addEventListener('keydown', (e) => window.ipc.postMessage('key ' + e.key));"
           "window.ipc.postMessage('ready');"});
      Json zoomedUnseen;
      Json ratio;
      ASSERT_TRUE(page.run(
          std::move(attributes),
          [&](DevToolsSocket& socket, const std::string& session) {
            ::Display* user = XOpenDisplay(display.name().c_str());
            if (!user)
              return;
            turnWheel(user, page.engine.window, 4, true);
            // The browser reads the display in its own time: the sheet is let go once it has
            // handled the turn, as a zoom or as the page's.
            zoomedUnseen = DrivenPage::waitFor(
                socket, session, "[devicePixelRatio, reports.includes('wheel true')]",
                [](const Json& seen) { return seen.is_array() && (zoomOf(seen[0]) == 1 || seen[1] == true); },
                kShownWithin);
            release = true;
            // Input is handled in order: once the page has a later turn of the wheel, the
            // engine has handled the first.
            int turns = 0;
            DrivenPage::waitFor(
                socket, session, "reports.includes('wheel false')",
                [&](const Json& seen) {
                  if (seen != true && turns++ % 10 == 0)
                    turnWheel(user, page.engine.window, 5, false);
                  return seen == true;
                },
                kShownWithin);
            XCloseDisplay(user);
            ratio = DrivenPage::waitFor(socket, session, "devicePixelRatio",
                                        [&](const Json& r) { return zoomOf(r) == (zoomOn ? 1 : 0); });
          },
          {"wheel false"}))
          << page.engine.attachError << page.failure << " told: " << toldTexts(page.engine);
      release = true;
      pageSawTheTurn = page.engine.receivedText("wheel true");
      if (pageSawTheTurn)
        continue;
      ASSERT_TRUE(zoomedUnseen.is_array()) << zoomedUnseen;
      EXPECT_EQ(zoomOf(zoomedUnseen[0]), 1) << zoomedUnseen << " " << zoomOn;
      // The engine's own key that undoes the zoom is not the page's; the user's Ctrl is.
      for (const PostedMessage& message : page.engine.messages)
        EXPECT_TRUE(!message.text.starts_with("key") || message.text == "key Control") << message.text;
      EXPECT_EQ(zoomOf(ratio), zoomOn ? 1 : 0) << ratio << " " << zoomOn;
    }
    EXPECT_FALSE(pageSawTheTurn) << "every start showed the page before the browser took the turn; zooming on: "
                                 << zoomOn;
  }
}

// The engine keeps a site's zoom in its data folder: a zoom kept from a run with zooming on is
// undone once zooming is off.
TEST(EngineSettings, AZoomKeptFromBeforeIsUndoneWhileZoomingIsOff) {
  TestServer server([](const TestRequest&) { return htmlPage(kPage); });
  DrivenPage before;
  WebViewAttributes attributes = before.engine.attributes(server.url("/"));
  attributes.zoomHotkeysEnabled = true;
  Json zoomedBefore;
  ASSERT_TRUE(before.run(std::move(attributes),
                         [&](DevToolsSocket& socket, const std::string& session) {
                           DrivenPage::press(socket, session, "=", "Equal", 187, kCtrl);
                           zoomedBefore = DrivenPage::waitFor(socket, session, "devicePixelRatio",
                                                              [](const Json& r) { return zoomOf(r) == 1; });
                         }))
      << before.engine.attachError << before.failure;
  ASSERT_EQ(zoomOf(zoomedBefore), 1) << zoomedBefore;
  before.engine.webView.reset(); // the browser has ended and written its data
  before.engine.engine.reset();
  std::filesystem::remove(before.engine.dataFolder() / "DevToolsActivePort");

  DrivenPage after;
  attributes = after.engine.attributes(server.url("/"));
  attributes.dataFolder = before.engine.dataFolder().string();
  Json ratio;
  ASSERT_TRUE(after.run(std::move(attributes),
                        [&](DevToolsSocket& socket, const std::string& session) {
                          ratio = DrivenPage::waitFor(socket, session, "devicePixelRatio",
                                                      [](const Json& r) { return zoomOf(r) == 0; });
                        }))
      << after.engine.attachError << after.failure;
  EXPECT_EQ(zoomOf(ratio), 0) << ratio;
}

TEST(EngineSettings, PinchZoomsOnlyWhenZoomingIsOn) {
  TestServer server([](const TestRequest&) { return htmlPage(kPage); });
  for (bool zoomOn : {false, true}) {
    DrivenPage page;
    WebViewAttributes attributes = page.engine.attributes(server.url("/"));
    attributes.zoomHotkeysEnabled = zoomOn;
    Json scale;
    Json ratio;
    ASSERT_TRUE(page.run(
        std::move(attributes),
        [&](DevToolsSocket& socket, const std::string& session) {
          // Answered once the gesture has ended.
          socket.call("Input.synthesizePinchGesture", {{"x", 640}, {"y", 410}, {"scaleFactor", 2}}, session);
          scale = DrivenPage::evaluate(socket, session, "visualViewport.scale");
          if (zoomOn)
            scale = DrivenPage::waitFor(socket, session, "visualViewport.scale",
                                        [](const Json& s) { return zoomOf(s) == 1; });
          ratio = DrivenPage::evaluate(socket, session, "devicePixelRatio");
        }))
        << page.engine.attachError << page.failure;
    ASSERT_TRUE(scale.is_number()) << scale;
    // A pinch magnifies the page's view; the page's own zoom stays.
    EXPECT_NEAR(scale.get<double>(), zoomOn ? 2.0 : 1.0, 0.01) << zoomOn;
    EXPECT_EQ(ratio, 1) << zoomOn;
  }
}

TEST(EngineSettings, DeveloperToolsAreNotOfferedAndClosedWhenTheyOpen) {
  TestServer server([](const TestRequest&) { return htmlPage(kPage); });
  DrivenPage page;
  WebViewAttributes attributes = page.engine.attributes(server.url("/"));
  // The browser opens them for every page by itself.
  attributes.additionalBrowserArgs = "--auto-open-devtools-for-tabs";
  std::string opened;
  bool closed = false;
  Json targets;
  ASSERT_TRUE(page.run(std::move(attributes),
                       [&](DevToolsSocket& socket, const std::string& session) {
                         DrivenPage::press(socket, session, "F12", "F12", 123, 0);
                         DrivenPage::press(socket, session, "I", "KeyI", 73, kCtrl | kShift);
                         // Opened again for the page from outside, as its menu's "Inspect" would:
                         // this client sees them come and go.
                         socket.call("Target.setDiscoverTargets", {{"discover", true}});
                         Json answer = socket.call("Target.openDevTools", {{"targetId", page.pageTarget}});
                         opened = answer["result"].value("targetId", "");
                         // Closing takes the browser a moment: wait, within bounds, for them to go.
                         for (int i = 0; !opened.empty() && !closed && i < 200; ++i) {
                           if (i > 0)
                             std::this_thread::sleep_for(std::chrono::milliseconds(50));
                           socket.call("Target.getTargets"); // takes in the events that came meanwhile
                           for (const Json& event : socket.events)
                             closed = closed || (event.value("method", "") == "Target.targetDestroyed" &&
                                                 event["params"].value("targetId", "") == opened);
                         }
                         targets = socket.call("Target.getTargets")["result"]["targetInfos"];
                       },
                       {"key F12", "key I"}))
      << page.engine.attachError << page.failure;
  EXPECT_TRUE(page.engine.receivedText("key F12 true"));
  EXPECT_TRUE(page.engine.receivedText("key I true"));
  EXPECT_NE(opened, "") << "the browser opened no developer tools";
  EXPECT_TRUE(closed);
  ASSERT_TRUE(targets.is_array());
  bool pageThere = false;
  for (const Json& target : targets) {
    EXPECT_FALSE(target.value("url", "").starts_with("devtools://")) << target.dump();
    pageThere = pageThere || target.value("targetId", "") == page.pageTarget;
  }
  EXPECT_TRUE(pageThere) << targets.dump();
}

TEST(EngineSettings, ADroppedFileLeavesThePageWhereItWas) {
  TestServer server([](const TestRequest&) { return htmlPage(kPage); });
  DrivenPage page;
  const std::filesystem::path file = page.engine.dataFolder() / "dropped.txt";
  std::ofstream(file) << "dropped";
  std::vector<Json> events;
  Json location;
  ASSERT_TRUE(page.run(
      page.engine.attributes(server.url("/")),
      [&](DevToolsSocket& socket, const std::string& session) {
        socket.call("Page.enable", Json::object(), session);
        Json data = {{"items", Json::array()}, {"files", {file.string()}}, {"dragOperationsMask", 1}};
        for (const char* type : {"dragEnter", "dragOver", "drop"})
          socket.call("Input.dispatchDragEvent", {{"type", type}, {"x", 100}, {"y", 100}, {"data", data}},
                      session);
        location = DrivenPage::evaluate(socket, session, "location.href");
        events = socket.events;
      }))
      << page.engine.attachError << page.failure;
  EXPECT_EQ(location, server.url("/"));
  // A navigation the drop would ask for is reported before the drop is answered.
  for (const Json& event : events)
    EXPECT_NE(event.value("method", ""), "Page.frameRequestedNavigation") << event.dump();
}

TEST(EngineSettings, PagesAreToldTheWindowsColourScheme) {
  TestServer server([](const TestRequest&) {
    return htmlPage(
        "<script>window.ipc.postMessage('dark ' + matchMedia('(prefers-color-scheme: dark)').matches)"
        "</script>");
  });
  for (ColorScheme scheme : {ColorScheme::Dark, ColorScheme::Light}) {
    EngineRun run;
    WebViewAttributes attributes = run.attributes(server.url("/"));
    attributes.colorScheme = scheme;
    ASSERT_TRUE(run.run(std::move(attributes), [&] { return !run.messages.empty(); })) << run.attachError;
    EXPECT_EQ(run.messages.at(0).text, scheme == ColorScheme::Dark ? "dark true" : "dark false");
  }
}

TEST(EngineSettings, TheBrowserWritesNothingOutsideTheDataFolder) {
  TestServer server(
      [](const TestRequest&) { return htmlPage("<script>window.ipc.postMessage('up')</script>"); });
  const std::filesystem::path home = testing::makeTempDirectory("palmora-home");
  // A desktop session's runtime folder takes what the system's libraries keep while it runs.
  const std::filesystem::path runtime = testing::makeTempDirectory("palmora-runtime");
  {
    testing::ScopedEnvironment desktop({{"HOME", home.string()},
                                        {"XDG_RUNTIME_DIR", runtime.string()},
                                        {"XDG_CONFIG_HOME", std::nullopt},
                                        {"XDG_CACHE_HOME", std::nullopt}});
    EngineRun run;
    ASSERT_TRUE(run.run(run.attributes(server.url("/")), [&] { return !run.messages.empty(); }))
        << run.attachError;
    run.engine.reset(); // the browser has ended
  }
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    written.push_back(entry.path().string());
  std::filesystem::remove_all(home);
  std::filesystem::remove_all(runtime);
  EXPECT_EQ(written, std::vector<std::string>{});
}

} // namespace
} // namespace palmora
