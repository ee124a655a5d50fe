// The real client executable on a display of the test's own, with a window manager: its one
// window, how it closes, what it keeps between runs, and what a crashed browser leaves.
//
// The client is built with the hosted page at a fixed loopback port, so these tests take turns.

#include <gtest/gtest.h>
// Xlib after the test framework: its macros (None, Bool) would clash with names there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

using display_probe::pressKeyIn;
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
  // Every request gets this same page, whatever its target; the tests only read the targets the
  // server records. The script first reports at /found what it finds stored (on a fresh profile
  // both values are empty: "/found?ls=&cookie="), then stores both values and fetches /stored, so
  // a /stored request shows that the page ran through and wrote its values.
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
  // With closesItself, the promise chain gains a step that closes the page once /stored has been
  // fetched; otherwise the marker is replaced by nothing and the chain ends at the /stored fetch.
  const std::string close = closesItself ? ".then(() => window.close())" : "";
  // The body must hold the marker "CLOSE" (five characters) exactly once: replace would throw
  // std::out_of_range if find returned npos.
  response.body.replace(response.body.find("CLOSE"), 5, close);
  return response;
}

// Each test gets its own display with a window manager, its own data folder and a server on the
// fixed port. Members are built in declaration order, so the display exists before screen_ takes
// its connection.
class ClientWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // An empty name means no X server with a window manager came up; the test is skipped, not
    // failed.
    if (display_.name().empty())
      GTEST_SKIP() << "no X server with a window manager could be started";
  }
  void TearDown() override {
    // The browser's helper processes may still be leaving their caches: what they write late
    // is no concern of the test.
    std::error_code ignored;
    // The error_code overload keeps files that are still changing from throwing in teardown.
    std::filesystem::remove_all(dataHome_, ignored);
  }

  // Counts recorded requests whose target starts with prefix. The server keeps every request of
  // the test, so count lets a test wait for a later start, e.g. the third client's page is done
  // once three /stored requests are seen.
  bool requested(const std::string& prefix, std::size_t count = 1) const {
    std::size_t seen = 0;
    for (const TestRequest& request : server_.requests())
      seen += request.target.starts_with(prefix) ? 1 : 0;
    return seen >= count;
  }

  // Later matches overwrite earlier ones, so the most recent target is returned; empty when none
  // matched.
  std::string lastTarget(const std::string& prefix) const {
    std::string target;
    for (const TestRequest& request : server_.requests()) {
      if (request.target.starts_with(prefix))
        target = request.target;
    }
    return target;
  }

  ::Window theOneWindow() const {
    // Records a failure, listing every window, unless exactly one is managed, but still returns
    // the first (None when there is none) so the test can go on.
    std::vector<::Window> windows = screen_.managedWindows();
    EXPECT_EQ(windows.size(), 1u) << describe(windows);
    return windows.empty() ? None : windows.front();
  }

  // Each window's class and title, for failure messages.
  std::string describe(const std::vector<::Window>& windows) const {
    std::string described;
    for (::Window window : windows) {
      // WM_CLASS holds instance and class as two NUL-terminated strings; the NULs become spaces so
      // the message shows both.
      std::string windowClass = screen_.stringProperty(window, XA_WM_CLASS);
      std::replace(windowClass.begin(), windowClass.end(), '\0', ' ');
      described += "\n  class \"" + windowClass + "\", title \"" + screen_.utf8Property(window, "_NET_WM_NAME") + "\"";
    }
    return described;
  }

  VirtualDisplay display_{VirtualDisplayOptions{true, 0}};
  Screen screen_{display_.connection()};
  std::filesystem::path dataHome_ = makeTempDirectory("palmora-client");
  // The server's handler reads this at each request, so a test sets it before starting the client;
  // atomic because the handler may run on another thread than the test.
  std::atomic<bool> pageClosesItself_{false};
  TestServer server_{[this](const TestRequest&) { return hostedPage(pageClosesItself_); }, [] {
                       TestServerOptions options;
                       options.port = kHostedPagePort;
                       return options;
                     }()};
};

// Waiting for /stored means the page has run, so the window is fully set up before its properties
// are read.
TEST_F(ClientWindow, OneWindowOfItsOwnTitledPalmoraThatClosesWithExitZero) {
  Client client(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/stored"); })) << client.standardError();

  ::Window window = theOneWindow();
  EXPECT_EQ(screen_.utf8Property(window, "_NET_WM_NAME"), "Palmora");
  EXPECT_EQ(screen_.stringProperty(window, XA_WM_NAME), "Palmora");
  // _NET_WM_ICON holds width, height, then pixels, so more than two cardinals means the icon
  // carries pixel data.
  EXPECT_GT(screen_.cardinalCount(window, "_NET_WM_ICON"), 2u);
  EXPECT_EQ(screen_.size(window), std::make_pair(1280, 820));

  screen_.requestClose(window);
  std::optional<int> status = client.waitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "the client did not end after its window was closed";
  // An orderly close after the window manager's request must end with exit status 0 and nothing on
  // standard error.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(client.standardError(), "");
  EXPECT_TRUE(screen_.managedWindows().empty());
}

// A process that runs and has not ended (not a zombie waiting to be collected).
bool processRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
    return false;
  const std::string state = line.substr(line.rfind(')') + 2, 1);
  return state != "Z" && state != "X";
}

TEST_F(ClientWindow, AClosedWindowLeavesTheScreenAtOnceWhileTheBrowserStillEnds) {
  Client client(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/stored"); })) << client.standardError();
  ::Window window = theOneWindow();
  // The browser is looked up through /proc while the client runs, before the close request.
  std::vector<pid_t> browsers = client.children();
  ASSERT_EQ(browsers.size(), 1u);

  screen_.requestClose(window);
  bool browserRanWhenOffScreen = false;
  ASSERT_TRUE(eventually(
      [&] {
        // The browser's state is sampled before visibility in each poll, so the flag records
        // whether the browser still ran at the first moment the window was seen off screen.
        const bool running = processRuns(browsers.front());
        if (!display_probe::isViewable(display_.connection(), window)) {
          browserRanWhenOffScreen = running;
          return true;
        }
        return false;
      },
      std::chrono::seconds(10)))
      << "the window stayed on the screen";
  EXPECT_TRUE(browserRanWhenOffScreen) << "the window stayed on the screen until the browser had ended";

  std::optional<int> status = client.waitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(client.standardError(), "");
}

TEST_F(ClientWindow, WhatThePageStoredIsThereAtTheNextStart) {
  {
    Client first(display_.name(), dataHome_);
    ASSERT_TRUE(eventually([&] { return requested("/stored"); })) << first.standardError();
    // A fresh data folder: the first start finds neither value stored.
    EXPECT_EQ(lastTarget("/found"), "/found?ls=&cookie=");
    screen_.requestClose(theOneWindow());
    std::optional<int> status = first.waitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << first.standardError();
  }
  // A Preferences file in the profile below XDG_DATA_HOME shows that the browser wrote its profile
  // on the orderly close.
  EXPECT_TRUE(std::filesystem::exists(dataHome_ / "com.palmora.ledger" / "Default" / "Preferences"));

  // Ended from outside this time: the browser still writes what it holds.
  {
    Client second(display_.name(), dataHome_);
    // Two /stored requests, since the server still holds the first client's.
    ASSERT_TRUE(eventually([&] { return requested("/stored", 2); })) << second.standardError();
    // %3D is the '=' of "kept=cookie-value" as encodeURIComponent writes it.
    EXPECT_EQ(lastTarget("/found"), "/found?ls=stored-value&cookie=kept%3Dcookie-value");
    ::kill(second.pid(), SIGTERM);
    std::optional<int> status = second.waitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
  }
  // This third start checks that the values survived an ending by SIGTERM as well.
  Client third(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/stored", 3); })) << third.standardError();
  EXPECT_EQ(lastTarget("/found"), "/found?ls=stored-value&cookie=kept%3Dcookie-value");
}

// Another program may destroy the client's window (`xdotool windowclose`) or kill its display
// connection (`xkill`): the client ends either way, its browser with it, having written the
// profile, so that the next start finds what the page stored and the profile free.
TEST_F(ClientWindow, AWindowDestroyedOrCutOffByAnotherProgramEndsTheClientAndItsBrowser) {
  struct Case {
    const char* what;
    void (*act)(::Display*, ::Window);
    int exitStatus;
    std::string standardErrorStart;
  };
  const Case cases[] = {
      {"destroyed", [](::Display* c, ::Window w) { XDestroyWindow(c, w); }, 0, ""},
      {"connection killed", [](::Display* c, ::Window w) { XKillClient(c, w); }, 1,
       "X connection to " + display_.name() + " broken"},
  };
  // Counts the clients started so far, which is also the number of /stored requests the server
  // must have seen.
  std::size_t started = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Client client(display_.name(), dataHome_);
    ++started;
    ASSERT_TRUE(eventually([&] { return requested("/stored", started); })) << client.standardError();
    // From the second client on, the page must find what an earlier client stored.
    if (started > 1) {
      EXPECT_EQ(lastTarget("/found"), "/found?ls=stored-value&cookie=kept%3Dcookie-value");
    }
    std::vector<pid_t> browsers = client.children();
    ASSERT_EQ(browsers.size(), 1u);

    test.act(display_.connection(), theOneWindow());
    // Flushes the request to the server before waiting; otherwise it could sit in Xlib's buffer.
    XSync(display_.connection(), False);
    std::optional<int> status = client.waitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the client went on without its window";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == test.exitStatus) << "status " << *status;
    EXPECT_TRUE(client.standardError().starts_with(test.standardErrorStart)) << client.standardError();
    // Checked at once, with no waiting: the browser must be gone by the time the client has ended.
    EXPECT_FALSE(processRuns(browsers.front())) << "the browser outlived the client";
  }
  // A further start shows that both endings left the stored values and a profile the next client
  // can use.
  Client last(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/stored", started + 1); })) << last.standardError();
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
  // The pause gives the client time to end if it were going to, so running() catches a late exit.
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
  // Set before the client starts, so the first page load already closes itself.
  pageClosesItself_ = true;
  Client client(display_.name(), dataHome_);
  ASSERT_TRUE(eventually([&] { return requested("/stored"); })) << client.standardError();
  ::Window window = theOneWindow();
  // The page's own window inside the client's window disappears, leaving the top-level window
  // without children.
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

TEST_F(ClientWindow, WithoutTheEngineAnErrorBoxStandsBeforeTheEmptyWindowAndTheStartFails) {
  // The engine's folder names a place without a browser; a stand-in for the desktop's opener
  // records what it is asked to open.
  std::filesystem::path noEngine = makeTempDirectory("palmora-no-engine");
  // This folder is put first on PATH, so the client's call to xdg-open reaches the recording
  // script.
  std::filesystem::path opener = makeTempDirectory("palmora-opener");
  {
    std::ofstream script(opener / "xdg-open");
    // Each argument is appended to the record on a line of its own.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (opener / "opened").string() << "'\n";
  }
  std::filesystem::permissions(opener / "xdg-open", std::filesystem::perms::owner_all);
  // Falls back to a plain search path when the test has no PATH.
  const char* path = std::getenv("PATH");
  Client client(display_.name(), dataHome_, "palmora_e2e", {},
                {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", noEngine.string()},
                 {"PATH", opener.string() + ":" + (path ? path : "/usr/bin:/bin")}});

  auto titled = [&](const std::string& title) {
    std::vector<::Window> found;
    for (::Window window : screen_.managedWindows())
      if (screen_.utf8Property(window, "_NET_WM_NAME") == title)
        found.push_back(window);
    return found;
  };
  ASSERT_TRUE(eventually([&] { return titled("Error").size() == 1; })) << client.standardError();
  EXPECT_EQ(titled("Palmora").size(), 1u) << "the empty main window stands behind the box";
  EXPECT_EQ(screen_.managedWindows().size(), 2u);
  ::Window box = titled("Error").front();

  // Tab moves from the button to the link; Enter follows it, and the box stays.
  pressKeyIn(display_.connection(), box, XK_Tab);
  pressKeyIn(display_.connection(), box, XK_Return);
  // Waits for the opener to have written, since it runs apart from the key press.
  EXPECT_TRUE(eventually([&] { return !testing::readFileText(opener / "opened").empty(); }));
  EXPECT_EQ(testing::readFileText(opener / "opened"),
            "https://developer.microsoft.com/en-us/microsoft-edge/webview2/\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The box must stay up after the link is followed; the pause lets a wrongful exit show.
  ASSERT_TRUE(client.running());
  EXPECT_EQ(titled("Error").size(), 1u);

  screen_.requestClose(box);
  std::optional<int> status = client.waitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "the client did not end with its error box";
  // Closing the box ends the start with an abort, the way a panic ends the process.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT) << "status " << *status;
  const std::string failure =
      ":\nFailed to setup app: runtime error: Could not find the webview runtime, make sure it is installed\n";
  // The panic's source position sits between these two parts and is not compared.
  EXPECT_TRUE(client.standardError().starts_with("thread 'main' panicked at ")) << client.standardError();
  EXPECT_TRUE(client.standardError().ends_with(failure)) << client.standardError();
  EXPECT_TRUE(eventually([&] { return screen_.managedWindows().empty(); }));
  std::filesystem::remove_all(noEngine);
  std::filesystem::remove_all(opener);
}

} // namespace
} // namespace palmora
