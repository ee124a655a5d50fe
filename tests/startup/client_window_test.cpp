// The real client executable on a display of the test's own, with a window manager: its one
// window, how it closes, what it keeps between runs, and what a crashed browser leaves.
//
// The client is built with the hosted page at a fixed loopback port, so these tests take turns.

#include <gtest/gtest.h>
// Xlib after the test framework: its macros (None, Bool) would clash with names there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../update/http_test_servers.h"
#include "../virtual_display.h"
#include "client_process.h"

namespace palmora {
namespace {

using testing::Client;
using testing::eventually;
using testing::makeTempDirectory;
using testing::Screen;
using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;
using testing::TestServerOptions;

constexpr int kHostedPagePort = PALMORA_E2E_APP_PORT;

// The hosted page: it takes another title than the window's, reports what it finds stored, then
// stores a persistent cookie and a local value, and says so.
TestResponse hostedPage(bool closesItself = false) {
  TestResponse response;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  response.body = R"(<!doctype html><title>Ledger page</title><body>ledger<script>
    const found = 'ls=' + (localStorage.getItem('kept') || '') + '&cookie=' + encodeURIComponent(document.cookie);
    fetch('/found?' + found).then(() => {
      localStorage.setItem('kept', 'stored-value');
      document.cookie = 'kept=cookie-value; max-age=86400; path=/';
      return fetch('/stored');
    })CLOSE;
  </script>)";
  const std::string close = closesItself ? ".then(() => window.close())" : "";
  response.body.replace(response.body.find("CLOSE"), 5, close);
  return response;
}

class ClientWindow : public ::testing::Test {
protected:
  void SetUp() override {
    if (display_.name().empty())
      GTEST_SKIP() << "no X server with a window manager could be started";
  }
  void TearDown() override {
    // The browser's helper processes may still be leaving their caches: what they write late
    // is no concern of the test.
    std::error_code ignored;
    std::filesystem::remove_all(dataHome_, ignored);
  }

  bool requested(const std::string& prefix, std::size_t count = 1) const {
    std::size_t seen = 0;
    for (const TestRequest& request : server_.requests())
      seen += request.target.starts_with(prefix) ? 1 : 0;
    return seen >= count;
  }

  std::string lastTarget(const std::string& prefix) const {
    std::string target;
    for (const TestRequest& request : server_.requests()) {
      if (request.target.starts_with(prefix))
        target = request.target;
    }
    return target;
  }

  ::Window theOneWindow() const {
    std::vector<::Window> windows = screen_.managedWindows();
    EXPECT_EQ(windows.size(), 1u);
    return windows.empty() ? None : windows.front();
  }

  VirtualDisplay display_{VirtualDisplayOptions{true, 0}};
  Screen screen_{display_.connection()};
  std::filesystem::path dataHome_ = makeTempDirectory("palmora-client");
  std::atomic<bool> pageClosesItself_{false};
  TestServer server_{[this](const TestRequest&) { return hostedPage(pageClosesItself_); }, [] {
                       TestServerOptions options;
                       options.port = kHostedPagePort;
                       return options;
                     }()};
};

TEST_F(ClientWindow, OneWindowOfItsOwnTitledPalmoraThatClosesWithExitZero) {
  Client client(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/stored"); })) << client.standardError();

  ::Window window = theOneWindow();
  EXPECT_EQ(screen_.utf8Property(window, "_NET_WM_NAME"), "Palmora");
  EXPECT_EQ(screen_.stringProperty(window, XA_WM_NAME), "Palmora");
  EXPECT_GT(screen_.cardinalCount(window, "_NET_WM_ICON"), 2u);
  EXPECT_EQ(screen_.size(window), std::make_pair(1280, 820));

  screen_.requestClose(window);
  std::optional<int> status = client.waitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "the client did not end after its window was closed";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(client.standardError(), "");
  EXPECT_TRUE(screen_.managedWindows().empty());
}

TEST_F(ClientWindow, WhatThePageStoredIsThereAtTheNextStart) {
  {
    Client first(display_.name(), dataHome_);
    ASSERT_TRUE(eventually([&] { return requested("/stored"); })) << first.standardError();
    EXPECT_EQ(lastTarget("/found"), "/found?ls=&cookie=");
    screen_.requestClose(theOneWindow());
    std::optional<int> status = first.waitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << first.standardError();
  }
  EXPECT_TRUE(std::filesystem::exists(dataHome_ / "com.palmora.ledger" / "Default" / "Preferences"));

  // Ended from outside this time: the browser still writes what it holds.
  {
    Client second(display_.name(), dataHome_);
    ASSERT_TRUE(eventually([&] { return requested("/stored", 2); })) << second.standardError();
    EXPECT_EQ(lastTarget("/found"), "/found?ls=stored-value&cookie=kept%3Dcookie-value");
    ::kill(second.pid(), SIGTERM);
    std::optional<int> status = second.waitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
  }
  Client third(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/stored", 3); })) << third.standardError();
  EXPECT_EQ(lastTarget("/found"), "/found?ls=stored-value&cookie=kept%3Dcookie-value");
}

TEST_F(ClientWindow, AKilledBrowserLeavesTheWindowOpenAndSaysSo) {
  Client client(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/stored"); })) << client.standardError();
  std::vector<pid_t> browsers = client.children();
  ASSERT_EQ(browsers.size(), 1u);
  ::kill(browsers.front(), SIGKILL);

  const std::string line = "The browser engine ended unexpectedly: killed by signal 9 (Killed).\n";
  EXPECT_TRUE(eventually([&] { return client.standardError() == line; })) << client.standardError();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(client.running());
  ::Window window = theOneWindow();
  EXPECT_EQ(screen_.size(window), std::make_pair(1280, 820));

  screen_.requestClose(window);
  std::optional<int> status = client.waitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(client.standardError(), line);
}

TEST_F(ClientWindow, APageThatClosesItselfLeavesTheWindowOpenAndEmpty) {
  pageClosesItself_ = true;
  Client client(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/stored"); })) << client.standardError();
  ::Window window = theOneWindow();
  EXPECT_TRUE(eventually([&] { return screen_.childCount(window) == 0; })) << "the page's window is still shown";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(client.running());
  EXPECT_EQ(screen_.managedWindows(), std::vector<::Window>{window});

  screen_.requestClose(window);
  std::optional<int> status = client.waitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(client.standardError(), "");
}

} // namespace
} // namespace palmora
