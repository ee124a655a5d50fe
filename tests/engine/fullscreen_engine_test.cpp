// A page element that goes fullscreen takes the client's window with it, and gives it back.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine_run.h"
// Xlib after the test framework: its macros (None, Bool) would clash with names there.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/x11_window_layer.h"

namespace palmora {
namespace {

class PageFullscreen : public ::testing::TestWithParam<bool> {};

TEST_P(PageFullscreen, TheWindowFollowsThePagesFullscreen) {
  VirtualDisplay display(VirtualDisplayOptions{GetParam(), 0});
  if (display.name().empty())
    GTEST_SKIP() << "no X server could be started";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  TestServer server([](const TestRequest&) {
    return htmlPage(R"(<body style="margin:0"><button id=b style="width:100vw;height:100vh">go</button><script>
      document.getElementById('b').onclick = () => document.documentElement.requestFullscreen();
      const report = () => window.ipc.postMessage(
          (document.fullscreenElement ? 'full ' : 'normal ') + innerWidth + 'x' + innerHeight);
      document.onfullscreenchange = report;
      // Leaving fullscreen, the page may be told before its window is back to its size: the size
      // it then takes is reported too.
      let left = false;
      document.addEventListener('fullscreenchange', () => { left = !document.fullscreenElement; });
      window.onresize = () => { if (left) report(); };
      window.ipc.postMessage('ready');
    </script>)");
  });
  EngineRun run;
  ChromiumOptions headed;
  run.engine = std::make_unique<ChromiumEngine>(run.loop, headed);

  std::atomic<int> step{0};
  std::thread user([&] {
    ::Display* c = XOpenDisplay(display.name().c_str());
    ASSERT_NE(c, nullptr);
    auto waitFor = [&](int wanted) {
      for (int i = 0; i < 2400 && step < wanted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      return step >= wanted;
    };
    ASSERT_TRUE(waitFor(1));
    // The page may go fullscreen only on a user's gesture: a real click. A busy engine may not
    // take input yet just after the page is up: as a user would, click again while nothing came.
    for (int attempt = 0; attempt < 10 && step < 2; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      int x = 0, y = 0;
      ::Window ignored = 0;
      XTranslateCoordinates(c, static_cast<::Window>(run.window), DefaultRootWindow(c), 640, 410, &x, &y,
                            &ignored);
      XTestFakeMotionEvent(c, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(c, 1, True, CurrentTime);
      XTestFakeButtonEvent(c, 1, False, CurrentTime);
      XSync(c, False);
      for (int i = 0; i < 120 && step < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    XCloseDisplay(c);
  });

  std::vector<std::string> seen;
  std::pair<int, int> fullSize{0, 0};
  auto clientSize = [&] {
    std::optional<ClientArea> area = run.engine->windows()->clientArea(run.window);
    return area ? std::make_pair(area->width, area->height) : std::make_pair(0, 0);
  };
  run.onMessage = [&](const std::string&, const std::string& text) {
    seen.push_back(text);
    if (text == "ready")
      step = 1;
    if (text.starts_with("full "))
      step = 2;
  };
  // The page may hear of fullscreen before the client's window has taken the screen's size: the
  // page leaves it once the window has.
  bool leaving = false;
  const bool ran = run.run(run.attributes(server.url("/")), [&] {
    if (step == 2 && !leaving && clientSize() == std::make_pair(1920, 1080)) {
      fullSize = clientSize();
      leaving = true;
      run.webView->executeScript("document.exitFullscreen()");
    }
    return leaving && seen.back() == "normal 1280x820" && clientSize() == std::make_pair(1280, 820);
  });
  step = 99;
  user.join();
  ASSERT_TRUE(ran) << run.attachError << " " << ::testing::PrintToString(seen);
  EXPECT_EQ(fullSize, std::make_pair(1920, 1080));
  ASSERT_GE(seen.size(), 3u) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen[1], "full 1920x1080");
  EXPECT_TRUE(seen[2].starts_with("normal ")) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), "normal 1280x820");
  run.engine.reset();
  ::unsetenv("DISPLAY");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, PageFullscreen, ::testing::Values(false, true));

} // namespace
} // namespace palmora
