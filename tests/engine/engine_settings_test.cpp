// The settings the engine applies to every page, checked in a real headless browser that the
// test also drives from outside, as a user's keys and drops would reach it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devtools_socket.h"
#include "engine_run.h"

namespace palmora {
namespace {

using testing::DevToolsSocket;
using Json = nlohmann::json;

// The page reports every key it sees with whether something stopped the engine's own handling.
constexpr const char* kPage = R"(<!doctype html><body style="margin:0;height:100vh">
<script>
  addEventListener('keydown', (e) => window.ipc.postMessage('key ' + e.key + ' ' + e.defaultPrevented));
  window.ipc.postMessage('ready');
</script>)";

// A page in a headless browser that a second client drives once the page is ready.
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
    engine.onMessage = [this, url, drive](const std::string&, const std::string& text) {
      if (text != "ready" || driver.joinable())
        return;
      driver = std::thread([this, url, drive] {
        std::optional<DevToolsSocket> socket = DevToolsSocket::open(engine.dataFolder());
        if (socket) {
          std::string session;
          const Json targets = socket->call("Target.getTargets")["result"]["targetInfos"];
          for (const Json& target : targets) {
            if (target.value("type", "") == "page" && target.value("url", "") == url)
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

  EngineRun engine;
  std::thread driver;
  std::atomic<bool> finished{false};
  std::string failure;
};

constexpr int kCtrl = 2;
constexpr int kShift = 8;

TEST(EngineSettings, ZoomKeysZoomOnlyWhenZoomingIsOn) {
  TestServer server([](const TestRequest&) { return htmlPage(kPage); });
  struct Case {
    bool zoomOn;
    std::string seen;
  };
  for (const Case& c : {Case{false, "key = true"}, Case{true, "key = false"}}) {
    DrivenPage page;
    WebViewAttributes attributes = page.engine.attributes(server.url("/"));
    attributes.zoomHotkeysEnabled = c.zoomOn;
    Json ratio;
    ASSERT_TRUE(page.run(std::move(attributes),
                         [&](DevToolsSocket& socket, const std::string& session) {
                           DrivenPage::press(socket, session, "=", "Equal", 187, kCtrl);
                           ratio = DrivenPage::evaluate(socket, session, "devicePixelRatio");
                           // Zooming reaches the page a little after the key; wait for it where it is
                           // expected.
                           for (int i = 0; c.zoomOn && ratio == 1 && i < 100; ++i) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(50));
                             ratio = DrivenPage::evaluate(socket, session, "devicePixelRatio");
                           }
                         },
                         {"key ="}))
        << page.engine.attachError << page.failure;
    EXPECT_TRUE(page.engine.receivedText(c.seen)) << c.zoomOn;
    EXPECT_EQ(ratio != 1, c.zoomOn) << ratio;
  }
}

TEST(EngineSettings, DeveloperToolsAreNotOfferedAndClosedWhenTheyOpen) {
  TestServer server([](const TestRequest&) { return htmlPage(kPage); });
  DrivenPage page;
  WebViewAttributes attributes = page.engine.attributes(server.url("/"));
  // The browser opens them for every page by itself.
  attributes.additionalBrowserArgs = "--auto-open-devtools-for-tabs";
  Json targets;
  ASSERT_TRUE(page.run(std::move(attributes),
                       [&](DevToolsSocket& socket, const std::string& session) {
                         DrivenPage::press(socket, session, "F12", "F12", 123, 0);
                         DrivenPage::press(socket, session, "I", "KeyI", 73, kCtrl | kShift);
                         // Closing takes the browser a moment: wait, within bounds, for them to go.
                         for (int i = 0; i < 200; ++i) {
                           Json answer = socket.call("Target.getTargets");
                           targets = answer["result"]["targetInfos"];
                           bool open = false;
                           for (const Json& target : targets)
                             open = open || target.value("url", "").starts_with("devtools://");
                           if (!open)
                             break;
                           std::this_thread::sleep_for(std::chrono::milliseconds(50));
                         }
                       },
                       {"key F12", "key I"}))
      << page.engine.attachError << page.failure;
  EXPECT_TRUE(page.engine.receivedText("key F12 true"));
  EXPECT_TRUE(page.engine.receivedText("key I true"));
  ASSERT_TRUE(targets.is_array());
  for (const Json& target : targets)
    EXPECT_FALSE(target.value("url", "").starts_with("devtools://")) << target.dump();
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

// Sets an environment variable for one test.
struct ScopedVariable {
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name))
      saved_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(EngineSettings, TheBrowserWritesNothingOutsideTheDataFolder) {
  TestServer server(
      [](const TestRequest&) { return htmlPage("<script>window.ipc.postMessage('up')</script>"); });
  const std::filesystem::path home = testing::makeTempDirectory("palmora-home");
  // A desktop session's runtime folder takes what the system's libraries keep while it runs.
  const std::filesystem::path runtime = testing::makeTempDirectory("palmora-runtime");
  {
    ScopedVariable homeVariable("HOME", home.string());
    ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.string());
    ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    ScopedVariable cache("XDG_CACHE_HOME", std::nullopt);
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
