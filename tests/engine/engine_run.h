#pragma once
// Drives one real headless browser through the engine for a test: starts the web view, runs the
// event loop until the test's condition holds or its time is up, and ends the browser after.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "../update/http_test_servers.h"
#include "../virtual_display.h"
#include "platform/browser_runtime.h"
#include "platform/chromium_engine.h"
#include "platform/event_loop.h"

namespace palmora {

using testing::makeTempDirectory;
using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;

// The engine for tests that need no window: its browser runs headless.
inline ChromiumOptions headlessEngine() {
  ChromiumOptions options;
  options.headless = true;
  return options;
}

struct PostedMessage {
  std::string sourceUrl;
  std::string text;
};

class EngineRun {
public:
  EngineRun() : dataFolder_(makeTempDirectory("palmora-engine")) {}
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;
  ~EngineRun() {
    webView.reset();
    engine.reset();
    std::filesystem::remove_all(dataFolder_);
  }

  // Attributes whose messages are recorded, with a fresh data folder.
  WebViewAttributes attributes(const std::string& url) {
    WebViewAttributes made;
    made.url = url;
    made.dataFolder = dataFolder_.string();
    made.onMessage = [this](const std::string& source, const std::string& text) {
      messages.push_back({source, text});
      if (onMessage)
        onMessage(source, text);
    };
    made.navigationCheck = [](const std::string&) { return true; };
    return made;
  }

  // Creates a window of the given inner size with a web view, then runs the loop until `done`
  // holds (true) or `limit` has passed (false). The loop runs once per EngineRun.
  bool run(WebViewAttributes webViewAttributes, const std::function<bool()>& done,
           std::chrono::seconds limit = std::chrono::seconds(60), int width = 1280, int height = 820) {
    MainWindowSettings settings;
    settings.width = width;
    settings.height = height;
    settings.title = "Palmora";
    return runLoop(
        [&] {
          window = *engine->createWindow(settings, std::nullopt);
          Result<std::shared_ptr<WebView>> attached =
              engine->attachWebView(window, std::move(webViewAttributes));
          if (!attached) {
            attachError = attached.error().message;
            loop.exit(2);
            return;
          }
          webView = *attached;
        },
        done, limit);
  }

  // Runs `start` as the loop's first turn, then the loop until `done` holds or `limit` passed.
  bool runLoop(const std::function<void()>& start, const std::function<bool()>& done,
               std::chrono::seconds limit) {
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
      auto deadline = std::chrono::steady_clock::now() + limit;
      while (!finished && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        loop.post([&] {
          if (done())
            loop.exit(0);
        });
      }
      loop.post([&] { loop.exit(1); });
    });
    int code = loop.run(start);
    finished = true;
    watchdog.join();
    return code == 0;
  }

  bool receivedText(const std::string& text) const {
    for (const PostedMessage& message : messages) {
      if (message.text == text)
        return true;
    }
    return false;
  }

  EventLoop loop;
  std::unique_ptr<ChromiumEngine> engine = std::make_unique<ChromiumEngine>(loop, headlessEngine());
  NativeWindowId window = 0;
  std::shared_ptr<WebView> webView;
  std::string attachError;
  std::vector<PostedMessage> messages;
  std::function<void(const std::string&, const std::string&)> onMessage;

  const std::filesystem::path& dataFolder() const { return dataFolder_; }

private:
  std::filesystem::path dataFolder_;
};

// A browser program of the test's own between the client and the installed browser, written into
// `folder`; none when no browser is installed. The client's commands reach the browser through
// the bash pipeline `commands`, which reads them on descriptor 3 and writes them out; the
// browser's messages reach the client through `messages`, which reads them in and writes them to
// descriptor 4. Commands and messages are each ended by a NUL.
inline std::optional<std::filesystem::path> passThroughBrowser(const std::filesystem::path& folder,
                                                               const std::string& commands,
                                                               const std::string& messages = "exec cat >&4") {
  const std::optional<std::string> browser = findInstalledBrowser();
  if (!browser)
    return std::nullopt;
  const std::filesystem::path program = folder / "browser";
  std::ofstream(program) << "#!/bin/bash\nexec " << *browser << " \"$@\" 3< <(exec 4>&-; " << commands
                         << ") 4> >(exec 3<&-; " << messages << ")\n";
  ::chmod(program.c_str(), 0755);
  return program;
}

inline TestResponse htmlPage(std::string body) {
  TestResponse response;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  response.body = std::move(body);
  return response;
}

} // namespace palmora
