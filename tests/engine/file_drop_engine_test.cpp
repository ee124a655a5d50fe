// A file dropped on the client's window is the shell's: it is reported as drag events and the
// page in the engine stays where it was.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine_run.h"
// Xlib after the test framework: its macros (None, Bool) would clash with names there.
#include "../platform/x11_drop_source.h"
#include "platform/x11_window_layer.h"

namespace palmora {
namespace {

TEST(FileDropOnTheWindow, IsReportedAndNeverReplacesThePage) {
  // The first option asks for a window manager, as the skip message below says; without one the
  // test cannot go on.
  VirtualDisplay display(VirtualDisplayOptions{true, 0});
  if (display.name().empty())
    GTEST_SKIP() << "no X server with a window manager could be started";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  TestServer server([](const TestRequest&) {
    return htmlPage("<title>kept</title><script>window.ipc.postMessage('ready');"
                    "addEventListener('drop', () => window.ipc.postMessage('page saw a drop'));"
                    "addEventListener('pagehide', () => window.ipc.postMessage('left'));</script>");
  });
  EngineRun run;
  ChromiumOptions headed;
  run.engine = std::make_unique<ChromiumEngine>(run.loop, headed);
  // The sink, dropped() and the final checks all reach events only under this lock, so the vector
  // is never read while it is being appended to.
  std::mutex lock;
  std::vector<WindowEvent> events;
  run.engine->setEventSink([&](const WindowEvent& event) {
    std::lock_guard guard(lock);
    events.push_back(event);
  });
  std::vector<std::string> offered;
  WebViewAttributes attributes = run.attributes(server.url("/"));
  // Each URL offered for navigation is recorded and allowed; the final check expects only the
  // first page, so a navigation to the dropped file would add a second entry.
  attributes.navigationCheck = [&](const std::string& url) {
    offered.push_back(url);
    return true;
  };
  auto dropped = [&] {
    std::lock_guard guard(lock);
    for (const WindowEvent& event : events) {
      if (event.kind == WindowEventKind::Dropped)
        return true;
    }
    return false;
  };

  // ready is set by onMessage when the page posts 'ready'; finished is set once the user thread
  // has seen the drop finish.
  std::atomic<bool> ready{false};
  std::atomic<bool> finished{false};
  // A second X connection acts as the user's drag source; it waits up to 2400 × 25 ms, or 60 s,
  // for the page.
  std::thread user([&] {
    for (int i = 0; i < 2400 && !ready; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ::Display* c = XOpenDisplay(display.name().c_str());
    ASSERT_NE(c, nullptr);
    auto source = std::make_unique<X11DropSource>(c, std::map<std::string, std::string>{
                                                         {"text/uri-list", "file:///etc/hostname\r\n"}});
    // run.window is the client's X window id.
    const ::Window target = static_cast<::Window>(run.window);
    int x = 0, y = 0;
    ::Window ignored = 0;
    // Point (200, 150) in the client's window is turned into root coordinates for the drag
    // position; the events below must report it back as (200, 150).
    XTranslateCoordinates(c, target, DefaultRootWindow(c), 200, 150, &x, &y, &ignored);
    source->enter(target, {"text/uri-list"});
    source->position(target, x, y);
    // The source waits up to 24 s for a status reply to its position before dropping.
    for (int i = 0; i < 2400 && source->statuses.empty(); ++i) {
      source->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    source->drop(target);
    for (int i = 0; i < 2400 && source->finishes.empty(); ++i) {
      source->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(source->finishes.size(), 1u);
    if (!source->finishes.empty()) {
      // An accepted finish means the shell took the drop.
      EXPECT_TRUE(source->finishes.front().accepted);
    }
    source.reset();
    XCloseDisplay(c);
    finished = true;
  });
  run.onMessage = [&](const std::string&, const std::string& text) {
    if (text == "ready")
      ready = true;
  };
  // Whatever the engine would do with the drop gets a second after it.
  std::optional<std::chrono::steady_clock::time_point> droppedAt;
  // Once the drop is finished and reported, the run keeps going one more second before it ends.
  const bool ran = run.run(attributes, [&] {
    if (!droppedAt && finished && dropped())
      droppedAt = std::chrono::steady_clock::now();
    return droppedAt && std::chrono::steady_clock::now() - *droppedAt > std::chrono::seconds(1);
  });
  finished = true;
  // If the run gave up early, this ends the user thread's wait for the page, so join returns
  // sooner.
  ready = true;
  user.join();
  ASSERT_TRUE(ran) << run.attachError;

  // Any message but 'ready' means the page saw a drop or was left.
  for (const PostedMessage& message : run.messages)
    EXPECT_EQ(message.text, "ready") << "the page saw the drop or was left";
  EXPECT_EQ(offered, std::vector<std::string>{server.url("/")}) << "a navigation followed the drop";
  std::lock_guard guard(lock);
  std::vector<WindowEventKind> kinds;
  for (const WindowEvent& event : events) {
    // Only drag-entered and dropped events are checked; each must carry the dropped path and the
    // window point.
    if (event.kind == WindowEventKind::DragEntered || event.kind == WindowEventKind::Dropped) {
      kinds.push_back(event.kind);
      EXPECT_EQ(event.paths, std::vector<std::string>{"/etc/hostname"});
      EXPECT_EQ(event.position, (WindowPoint{200, 150}));
    }
  }
  EXPECT_EQ(kinds, (std::vector<WindowEventKind>{WindowEventKind::DragEntered, WindowEventKind::Dropped}));
  // The engine goes before DISPLAY is unset and the display is torn down.
  run.engine.reset();
  ::unsetenv("DISPLAY");
}

} // namespace
} // namespace palmora
