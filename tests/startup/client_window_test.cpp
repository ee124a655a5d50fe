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
#include <thread>
#include <vector>

#include "../update/http_test_servers.h"
#include "../virtual_display.h"

namespace palmora {
namespace {

using testing::makeTempDirectory;
using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;
using testing::TestServerOptions;
using Clock = std::chrono::steady_clock;

constexpr int kHostedPagePort = PALMORA_E2E_APP_PORT;

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

// The client executable running with its standard error collected.
class Client {
public:
  Client(const std::string& display, const std::filesystem::path& dataHome) {
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      if (display.empty())
        ::unsetenv("DISPLAY");
      else
        ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
      const std::string path = std::string(PALMORA_BINARY_DIR) + "/palmora_e2e";
      ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    reader_ = std::thread([this, fd = pipeEnds[0]] {
      char buffer[4096];
      ssize_t got;
      while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(lock_);
        standardError_.append(buffer, static_cast<std::size_t>(got));
      }
      ::close(fd);
    });
  }

  ~Client() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable())
      reader_.join();
  }

  pid_t pid() const { return pid_; }

  std::string standardError() const {
    std::lock_guard lock(lock_);
    return standardError_;
  }

  // The wait status once the process has ended within `limit`.
  std::optional<int> waitForEnd(std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (!status_ && Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = status;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Everything it wrote has arrived once the pipe closes with it.
    if (status_ && reader_.joinable())
      reader_.join();
    return status_;
  }

  bool running() {
    if (status_)
      return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
      status_ = status;
    return !status_;
  }

  // The client's own child processes (its browser).
  std::vector<pid_t> children() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    std::vector<pid_t> found;
    for (pid_t child; file >> child;)
      found.push_back(child);
    return found;
  }

private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  mutable std::mutex lock_;
  std::string standardError_;
};

// What the test sees of the display through a connection of its own.
class Screen {
public:
  explicit Screen(::Display* connection) : c_(connection) {}

  std::vector<::Window> managedWindows() const {
    std::vector<::Window> windows;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(c_, DefaultRootWindow(c_), atom("_NET_CLIENT_LIST"), 0, 1024, False, XA_WINDOW, &type,
                           &format, &items, &after, &data) == Success &&
        data) {
      const long* ids = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < items; ++i)
        windows.push_back(static_cast<::Window>(ids[i]));
      XFree(data);
    }
    return windows;
  }

  std::string utf8Property(::Window window, const char* name) const {
    return propertyBytes(window, atom(name), atom("UTF8_STRING"));
  }

  std::string stringProperty(::Window window, Atom property) const {
    return propertyBytes(window, property, XA_STRING);
  }

  unsigned long cardinalCount(::Window window, const char* name) const {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(c_, window, atom(name), 0, 1 << 20, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success)
      return 0;
    if (data)
      XFree(data);
    return items;
  }

  std::size_t childCount(::Window window) const {
    ::Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(c_, window, &root, &parent, &children, &count))
      return 0;
    if (children)
      XFree(children);
    return count;
  }

  std::pair<int, int> size(::Window window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(c_, window, &attributes);
    return {attributes.width, attributes.height};
  }

  // What a window manager sends when the user closes the window.
  void requestClose(::Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(c_, window, False, NoEventMask, &event);
    XFlush(c_);
  }

private:
  Atom atom(const char* name) const { return XInternAtom(c_, name, False); }

  std::string propertyBytes(::Window window, Atom property, Atom kind) const {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(c_, window, property, 0, 1024, False, kind, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
      text.assign(reinterpret_cast<const char*>(data), items);
      XFree(data);
    }
    return text;
  }

  ::Display* c_;
};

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
  void TearDown() override { std::filesystem::remove_all(dataHome_); }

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
