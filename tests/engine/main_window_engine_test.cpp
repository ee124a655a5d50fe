// The main window as the shell creates it, in a real headless browser.

#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine_run.h"
#include "shell/shell_builder.h"
#include "shell/web_view_bridge.h"
#include "support/percent_encoding.h"
#include "update/updater_plugin.h"

namespace palmora {
namespace {

// A shell around the compiled-in definition whose main window shows `url`, created on the
// loop's first turn; runs until the page has posted a message.
struct ShellInEngine {
  explicit ShellInEngine(WindowUrl url) {
    ::setenv("XDG_DATA_HOME", run.dataFolder().c_str(), 1);
    AppDefinition definition = buildAppDefinition(compiledAssetTable());
    entry = definition.config.app.windows.at(0);
    entry.url = std::move(url);
    definition.config.app.windows.at(0) = entry;
    ShellBuilder builder("0123456789abcdefghij");
    builder.addPlugin(makeUpdaterPlugin());
    app = builder.build(std::move(definition), run.loop, *run.engine);
  }

  bool runUntilMessage(std::vector<PageScript> pageScripts = {}) {
    WebViewBridgeFactory bridge = [&](const ShellHandle&, const std::string&, const std::string&) {
      WebViewBridge made;
      made.pageScripts = pageScripts;
      made.onMessage = [&](const std::string& source, const std::string& text) {
        messages.push_back({source, text});
      };
      return made;
    };
    return run.runLoop(
        [&] {
          Result<NativeWindowId> window = createMainWindow(app->handle(), *run.engine, entry, bridge);
          if (!window) {
            failure = window.error().message;
            run.loop.exit(2);
          }
        },
        [&] { return !messages.empty(); }, std::chrono::seconds(60));
  }

  // With the shell's own bridge, as the client has it; runs until `done` holds.
  bool runWithShellBridge(const std::function<bool()>& done) {
    return run.runLoop(
        [&] {
          Result<NativeWindowId> window =
              createMainWindow(app->handle(), *run.engine, entry, shellWebViewBridge);
          if (!window) {
            failure = window.error().message;
            run.loop.exit(2);
            return;
          }
          // As the first turn records it, so the bridge finds the window.
          app->handle().state().windows.insert(*window, WindowEntry{entry.label, true, {}});
        },
        done, std::chrono::seconds(90));
  }

  EngineRun run;
  MainWindowSettings entry;
  std::unique_ptr<App> app;
  std::vector<PostedMessage> messages;
  std::string failure;
};

TEST(MainWindowInEngine, TheLocalOriginServesTheOfflinePageToTheHostedPage) {
  TestServer server([](const TestRequest&) {
    return htmlPage(R"(<script>
      fetch('http://shell.localhost/')
        .then(r => r.text())
        .then(t => window.ipc.postMessage(t), e => window.ipc.postMessage('failed ' + e));
    </script>)");
  });
  ShellInEngine shell(Url::parse(server.url("/")).unwrap());
  ASSERT_TRUE(shell.runUntilMessage()) << shell.failure;
  EXPECT_EQ(shell.messages.at(0).sourceUrl, server.url("/"));
  EXPECT_NE(shell.messages.at(0).text.find("<title>Palmora</title>"), std::string::npos)
      << shell.messages.at(0).text;
  EXPECT_TRUE(std::filesystem::is_directory(shell.run.dataFolder() / "com.palmora.ledger"));
}

TEST(MainWindowInEngine, APageOfTheApplicationIsLoadedFromTheLocalOrigin) {
  ShellInEngine shell(AppPage{"index.html"});
  ASSERT_TRUE(shell.runUntilMessage(
      {{"addEventListener('DOMContentLoaded', () => window.ipc.postMessage(document.title))", true}}))
      << shell.failure;
  EXPECT_EQ(shell.messages.at(0).sourceUrl, "http://shell.localhost/index.html");
  EXPECT_EQ(shell.messages.at(0).text, "Palmora");
}

// Counts every connection made to the loopback address's port 80, where Chromium sends the
// requests for *.localhost that nobody intercepts.
class PortEightyListener {
public:
  PortEightyListener() {
    for (int family : {AF_INET, AF_INET6}) {
      int descriptor = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (descriptor < 0)
        continue;
      int on = 1;
      ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      int bound = -1;
      if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(80);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
      } else {
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(80);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
      }
      if (bound != 0 || ::listen(descriptor, 16) != 0) {
        if (family == AF_INET)
          failure_ = std::strerror(errno);
        ::close(descriptor);
        continue;
      }
      listening_.push_back(descriptor);
    }
    if (!failure_.empty())
      return;
    accepter_ = std::thread([this] {
      while (!stop_) {
        std::vector<pollfd> descriptors;
        for (int descriptor : listening_)
          descriptors.push_back({descriptor, POLLIN, 0});
        if (::poll(descriptors.data(), descriptors.size(), 50) <= 0)
          continue;
        for (const pollfd& ready : descriptors) {
          int connection = ::accept4(ready.fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (connection < 0)
            continue;
          // Other tests' browsers, run at the same time, may reach this port too: only a request
          // that names this test's pages (their origin, in Origin or Referer) counts.
          std::string request;
          pollfd readable{connection, POLLIN, 0};
          char buffer[8192];
          while (request.size() < sizeof buffer && ::poll(&readable, 1, 1000) > 0) {
            ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0)
              break;
            request.append(buffer, static_cast<std::size_t>(got));
            if (request.find("\r\n\r\n") != std::string::npos)
              break;
          }
          ::close(connection);
          std::lock_guard guard(markerLock_);
          if (marker_.empty() || request.find(marker_) != std::string::npos)
            ++connections_;
        }
      }
    });
  }

  ~PortEightyListener() {
    stop_ = true;
    if (accepter_.joinable())
      accepter_.join();
    for (int descriptor : listening_)
      ::close(descriptor);
  }

  const std::string& failure() const { return failure_; } // why it could not listen, if so
  // Counts only requests that hold `marker` from now on.
  void countOnlyRequestsWith(std::string marker) {
    std::lock_guard guard(markerLock_);
    marker_ = std::move(marker);
  }
  int connections() const { return connections_; }

private:
  std::vector<int> listening_;
  std::string failure_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex markerLock_;
  std::string marker_;
  std::thread accepter_;
};

// Each source of requests fetches the local origin and calls the bridge, and reports both. The
// local origin lets only the main window's origin read its answers: another origin sees that an
// answer came (from the shell: nothing listens on port 80 for it). Both addresses carry `mark` in
// their query, which the shell does not read: a request that left the browser names it in its
// first line, whatever headers it has.
std::string sourceScript(const std::string& source, const std::string& mark, bool sameOrigin = true) {
  const std::string local = sameOrigin
                                ? "fetch('http://shell.localhost/?" + mark + "').then((r) => r.text())"
                                : "fetch('http://shell.localhost/?" + mark +
                                      "', { mode: 'no-cors' }).then((r) => r.type === 'opaque')";
  return "const report = (text) => fetch('/report/" + source + "?' + encodeURIComponent(text));\n" + local +
         R"(
  .then((t) => report('local ' + (t === true || t.includes('<title>Palmora</title>'))),
        (e) => report('local failed ' + e))
  .then(() => fetch('http://ipc.localhost/plugin%3Aapp%7Cversion?)" +
         mark + R"(', {
    method: 'POST', body: '{}',
    headers: { 'Content-Type': 'application/json', 'Shell-Invoke-Key': '0123456789abcdefghij',
               'Shell-Callback': '1', 'Shell-Error': '2' } }))
  .then((r) => r.text().then((t) => report('bridge ' + r.headers.get('Shell-Response') + ' ' + t)),
        (e) => report('bridge failed ' + e));
)";
}

TEST(MainWindowInEngine, RequestsOfWorkersAndFramesInOtherProcessesAreTheShellsLikeThePagesOwn) {
  PortEightyListener portEighty;
  if (!portEighty.failure().empty())
    GTEST_SKIP() << "cannot listen on the loopback address's port 80 (" << portEighty.failure()
                 << "); the check needs root, which CI has";
  std::mutex lock;
  std::map<std::string, std::set<std::string>> reports; // by source
  std::string crossSite;
  // Other tests' browsers, run at the same time, may reach port 80 too: only this test's count.
  const std::string mark = "leak-probe-" + std::to_string(::getpid());
  TestServer server([&](const TestRequest& request) {
    const std::string& target = request.target;
    if (target.starts_with("/report/")) {
      std::size_t query = target.find('?');
      std::string source = target.substr(8, query - 8);
      std::string text = percentDecode(target.substr(query + 1));
      std::lock_guard guard(lock);
      reports[source].insert(text);
      return TestResponse{};
    }
    auto script = [](std::string body) {
      TestResponse response;
      response.headers = {{"Content-Type", "text/javascript"}};
      response.body = std::move(body);
      return response;
    };
    if (target == "/worker.js")
      return script(sourceScript("dedicated", mark));
    if (target == "/shared.js")
      return script(sourceScript("shared", mark));
    if (target == "/service.js")
      return script(sourceScript("service", mark));
    if (target == "/frame")
      return htmlPage("<script>" + sourceScript("frame", mark, false) + "</script>");
    return htmlPage("<iframe src=\"" + crossSite + "\"></iframe><script>" + sourceScript("page", mark) + R"(
      new Worker('/worker.js');
      new SharedWorker('/shared.js');
      navigator.serviceWorker.register('/service.js').catch((e) => report('registration failed ' + e));
    </script>)");
  });
  portEighty.countOnlyRequestsWith(mark);
  // Another site: the frame runs in a process of its own.
  crossSite = "http://localhost:" + std::to_string(server.port()) + "/frame";
  ShellInEngine shell(Url::parse(server.url("/")).unwrap());
  const std::vector<std::string> sources{"page", "frame", "dedicated", "shared", "service"};
  auto allReported = [&] {
    std::lock_guard guard(lock);
    for (const std::string& source : sources) {
      if (reports[source].size() < 2)
        return false;
    }
    return true;
  };
  ASSERT_TRUE(shell.runWithShellBridge(allReported)) << shell.failure;

  const std::set<std::string> expected{"local true",
                                       "bridge error \"Command plugin:app|version not allowed by ACL\""};
  for (const std::string& source : sources)
    EXPECT_EQ(reports[source], expected) << source;
  EXPECT_EQ(portEighty.connections(), 0) << "a request for the shell's protocols left the browser";
}

} // namespace
} // namespace palmora
