// A page element that goes fullscreen takes the client's window with it, and gives it back.

#include <gtest/gtest.h>

#include <algorithm>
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
      // Asked once, on the first click that reaches the page; the test clicks until one has.
      let asked = false;
      document.getElementById('b').onclick = () => {
        if (asked) return;
        asked = true;
        window.ipc.postMessage('clicked');
        document.documentElement.requestFullscreen();
      };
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
    // take input yet just after the page is up: as a user would, click again while the page has
    // not heard of a click.
    for (int attempt = 0; attempt < 40 && step < 2; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      int x = 0, y = 0;
      ::Window ignored = 0;
      XTranslateCoordinates(c, static_cast<::Window>(run.window), DefaultRootWindow(c), 640, 410, &x, &y,
                            &ignored);
      XTestFakeMotionEvent(c, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(c, 1, True, CurrentTime);
      XTestFakeButtonEvent(c, 1, False, CurrentTime);
      XSync(c, False);
      for (int i = 0; i < 40 && step < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    XCloseDisplay(c);
  });

  std::vector<std::string> seen;
  auto clientSize = [&] {
    std::optional<ClientArea> area = run.engine->windows()->clientArea(run.window);
    return area ? std::to_string(area->width) + "x" + std::to_string(area->height) : std::string("none");
  };
  run.onMessage = [&](const std::string&, const std::string& text) {
    if (text == "clicked") {
      step = 2;
      return;
    }
    seen.push_back(text);
    if (text == "ready")
      step = 1;
    if (text.starts_with("full "))
      step = 3;
  };
  // The sizes the client's window went through. The page may hear of fullscreen before the
  // window has taken the screen's size: the page is asked to leave once it has. Under load the
  // engine may also leave fullscreen on its own first: the window must follow it back all the same.
  std::vector<std::string> sizes;
  bool leaving = false;
  const bool ran = run.run(run.attributes(server.url("/")), [&] {
    const std::string size = clientSize();
    if (sizes.empty() || sizes.back() != size)
      sizes.push_back(size);
    if (step == 3 && !leaving && size == "1920x1080") {
      leaving = true;
      run.webView->executeScript("document.exitFullscreen()");
    }
    return step == 3 && seen.back() == "normal 1280x820" && size == "1280x820" &&
           std::find(sizes.begin(), sizes.end(), "1920x1080") != sizes.end();
  });
  step = 99;
  user.join();
  ASSERT_TRUE(ran) << run.attachError << " page: " << ::testing::PrintToString(seen)
                   << " window: " << ::testing::PrintToString(sizes);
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
