#pragma once
// The real client executable as a test runs it, and what the test sees of the display: shared
// by the tests that start the client under a display of their own.
// Include it after the test framework: Xlib's macros (None, Bool) clash with names there.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../virtual_display.h"

namespace palmora::testing {

// The client executable running with its standard error collected.
class Client {
public:
  // Starts `executable` of the build folder with `arguments`, on `display` (none when empty),
  // keeping its data below `dataHome`, with `environment` set on top of the test's own.
  Client(const std::string& display, const std::filesystem::path& dataHome,
         std::string executable = "palmora_e2e", std::vector<std::string> arguments = {},
         std::vector<std::pair<std::string, std::string>> environment = {}) {
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const std::string path = std::string(PALMORA_BINARY_DIR) + "/" + executable;
    arguments.insert(arguments.begin(), path);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t testProcess = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      endWithTestProcess(testProcess);
      ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      if (display.empty())
        ::unsetenv("DISPLAY");
      else
        ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
      for (const auto& [name, value] : environment)
        ::setenv(name.c_str(), value.c_str(), 1);
      ::execv(path.c_str(), argv.data());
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
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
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
    display_probe::WindowProperty list =
        display_probe::readProperty(c_, DefaultRootWindow(c_), "_NET_CLIENT_LIST");
    return list.type == "WINDOW" ? std::vector<::Window>(list.values.begin(), list.values.end())
                                 : std::vector<::Window>();
  }

  // The window the window manager names as its active one (_NET_ACTIVE_WINDOW); 0 when none.
  ::Window activeWindow() const {
    display_probe::WindowProperty active =
        display_probe::readProperty(c_, DefaultRootWindow(c_), "_NET_ACTIVE_WINDOW");
    return active.type == "WINDOW" && !active.values.empty() ? active.values.front() : 0;
  }

  std::string utf8Property(::Window window, const char* name) const {
    return text(window, name, "UTF8_STRING");
  }

  std::string stringProperty(::Window window, Atom property) const {
    return text(window, display_probe::atomName(c_, property).c_str(), "STRING");
  }

  unsigned long cardinalCount(::Window window, const char* name) const {
    display_probe::WindowProperty property = display_probe::readProperty(c_, window, name);
    return property.type == "CARDINAL" ? property.values.size() : 0;
  }

  std::size_t childCount(::Window window) const { return display_probe::treeOf(c_, window).children.size(); }

  std::pair<int, int> size(::Window window) const {
    std::optional<XWindowAttributes> attributes = display_probe::attributesOf(c_, window);
    return attributes ? std::make_pair(attributes->width, attributes->height) : std::make_pair(0, 0);
  }

  // What a window manager sends when the user closes the window.
  void requestClose(::Window window) const { display_probe::sendCloseRequest(c_, window); }

  // Whether the window is mapped and so on screen (as far as its parents are).
  bool viewable(::Window window) const { return display_probe::isViewable(c_, window); }

  // Starts recording the window's map and unmap events; `mappings` gives them in order.
  void watch(::Window window) const {
    XSelectInput(c_, window, StructureNotifyMask);
    XSync(c_, False);
  }
  // "map" and "unmap" for each such event on `window` since `watch`, oldest first.
  std::vector<std::string> mappings(::Window window) {
    while (XPending(c_) > 0) {
      XEvent event{};
      XNextEvent(c_, &event);
      if (event.type == MapNotify && event.xmap.window == window)
        seen_.push_back("map");
      else if (event.type == UnmapNotify && event.xunmap.window == window)
        seen_.push_back("unmap");
    }
    return seen_;
  }

private:
  // The property's text when it has the type `type`; empty also when the window has gone
  // meanwhile, as any window another program owns may.
  std::string text(::Window window, const char* name, const char* type) const {
    display_probe::WindowProperty property = display_probe::readProperty(c_, window, name);
    return property.type == type ? property.text : std::string();
  }

  ::Display* c_;
  std::vector<std::string> seen_;
};

} // namespace palmora::testing
