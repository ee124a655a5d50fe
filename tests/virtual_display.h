#pragma once
// An X server of the test's own (Xvfb), optionally with a window manager (openbox) and a
// resource database giving its DPI; ended with the object. DISPLAY is left alone: tests set it.
// Include it after the test framework: Xlib's macros (None, Bool) clash with names there.

#include <gtest/gtest.h>
// Xlib after the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace palmora {

struct VirtualDisplayOptions {
  bool windowManager = false;
  int dpi = 0; // written as Xft.dpi into the resource database when set
  // A window manager shrinks a window larger than the screen: scaled windows need a large one.
  int screenWidth = 1920;
  int screenHeight = 1080;
  // The window manager's command line; it runs in a process group of its own, ended with the
  // display.
  std::vector<std::string> windowManagerCommand = {"openbox", "--sm-disable"};

  // A screen with room for the client's window at twice its size, frame included.
  static VirtualDisplayOptions roomy(bool windowManager, int dpi = 0) {
    return {windowManager, dpi, 2880, 1800};
  }
};

// In a child the test has just forked: it ends with a test process that dies on the way (Xlib's
// exit on an X error, a crash), rather than hold the test runner's output.
inline void endWithTestProcess(pid_t testProcess) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != testProcess)
    ::_exit(127);
}

// An X failure on a test's connection fails the running test instead of ending the test process,
// as Xlib's own handlers would, with the failure's message and every later test. A connection
// that broke (its server ended, a window manager killed its client) is dead from then on: each
// later call on it does nothing.
namespace x_failures {

inline int failOnError(::Display* connection, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(connection, error->error_code, text, sizeof text);
  ADD_FAILURE() << "an X request (major code " << static_cast<int>(error->request_code)
                << ") failed: " << text;
  return 0;
}

// Returns, so that a connection with a handler of its own for the break (below) goes on dead.
inline int noteBreak(::Display* connection) {
  std::fprintf(stderr, "X connection to %s broken (explicit kill or server shutdown).\n",
               DisplayString(connection));
  return 0;
}

inline void failOnBreak(::Display* connection, void*) {
  ADD_FAILURE() << "the X connection to " << DisplayString(connection) << " broke";
}

} // namespace x_failures

inline void failTestOnXFailures(::Display* connection) {
  XSetErrorHandler(&x_failures::failOnError);
  XSetIOErrorHandler(&x_failures::noteBreak);
  XSetIOErrorExitHandler(connection, &x_failures::failOnBreak, nullptr);
}

class VirtualDisplay {
public:
  explicit VirtualDisplay(VirtualDisplayOptions options = {}) {
    int ready[2];
    if (::pipe(ready) != 0)
      return;
    // Made before the fork: the child of a process with threads must not allocate.
    const std::string fd = std::to_string(ready[1]);
    const std::string screen =
        std::to_string(options.screenWidth) + "x" + std::to_string(options.screenHeight) + "x24";
    const pid_t testProcess = ::getpid();
    server_ = ::fork();
    if (server_ == 0) {
      endWithTestProcess(testProcess);
      ::close(ready[0]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd descriptor{ready[0], POLLIN, 0};
    char c = 0;
    while (::poll(&descriptor, 1, 10000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
      number.push_back(c);
    ::close(ready[0]);
    if (number.empty())
      return;
    name_ = ":" + number;
    connection_ = XOpenDisplay(name_.c_str());
    if (!connection_) {
      name_.clear();
      return;
    }
    failTestOnXFailures(connection_);
    if (options.dpi > 0) {
      std::string resources = "Xft.dpi:\t" + std::to_string(options.dpi) + "\n";
      XChangeProperty(connection_, DefaultRootWindow(connection_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                      static_cast<int>(resources.size()));
      XSync(connection_, False);
    }
    if (options.windowManager && !startWindowManager(options.windowManagerCommand))
      name_.clear();
  }

  ~VirtualDisplay() {
    if (windowManager_ > 0) {
      // With whatever it started (a session bus of its own).
      ::kill(-windowManager_, SIGTERM);
      ::waitpid(windowManager_, nullptr, 0);
    }
    if (connection_)
      XCloseDisplay(connection_);
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }

  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; } // empty when none could be started
  ::Display* connection() const { return connection_; }
  pid_t windowManagerProcess() const { return windowManager_ > 0 ? windowManager_ : 0; } // 0: none

private:
  bool startWindowManager(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (std::string& word : command)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    windowManager_ = ::fork();
    if (windowManager_ == 0) {
      ::setpgid(0, 0);
      ::setenv("DISPLAY", name_.c_str(), 1);
      // Its notes about menus it cannot find are of no interest here.
      int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
      }
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(windowManager_, windowManager_); // in force before either side goes on
    // Running once it has announced itself on the root window.
    Atom check = XInternAtom(connection_, "_NET_SUPPORTING_WM_CHECK", False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(connection_, DefaultRootWindow(connection_), check, 0, 1, False, XA_WINDOW,
                             &type, &format, &items, &after, &data) == Success &&
          data) {
        XFree(data);
        if (items == 1)
          return managesWindows(deadline);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The window manager announces itself before it handles requests, and drops a window mapped
  // meanwhile: it is ready once it has taken in a window of the display's own, mapped until it
  // does, and has let go of it again.
  bool managesWindows(std::chrono::steady_clock::time_point deadline) {
    ::Window root = DefaultRootWindow(connection_);
    ::Window probe = XCreateSimpleWindow(connection_, root, 0, 0, 1, 1, 0, 0, 0);
    Atom wmState = XInternAtom(connection_, "WM_STATE", False);
    bool managed = false;
    while (!managed && std::chrono::steady_clock::now() < deadline) {
      XMapWindow(connection_, probe);
      XSync(connection_, False);
      for (int i = 0; i < 10 && !managed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        managed = hasItems(probe, wmState);
      }
    }
    XDestroyWindow(connection_, probe);
    XSync(connection_, False);
    Atom clientList = XInternAtom(connection_, "_NET_CLIENT_LIST", False);
    while (managed && hasItems(root, clientList)) {
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return managed;
  }

  bool hasItems(::Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection_, window, property, 0, 1, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success)
      return false;
    if (data)
      XFree(data);
    return items > 0;
  }

  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string name_;
  ::Display* connection_ = nullptr;
};

// What another client of the display sees of the windows: reads through the test's own
// connection, each tolerating a window that is gone.
namespace display_probe {

// Holds Xlib's process-wide error handler for its lifetime and records whether a request failed.
class ErrorTrap {
public:
  explicit ErrorTrap(::Display* connection) : connection_(connection) {
    XSync(connection_, False);
    failed() = false;
    previous_ = XSetErrorHandler(&ErrorTrap::record);
  }
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool caught() {
    XSync(connection_, False);
    return failed();
  }

private:
  static bool& failed() {
    static bool value = false;
    return value;
  }
  static int record(::Display*, XErrorEvent*) {
    failed() = true;
    return 0;
  }

  ::Display* connection_;
  int (*previous_)(::Display*, XErrorEvent*) = nullptr;
};

struct WindowProperty {
  std::string type;                  // the type's name; empty when the window has no such property
  std::string text;                  // the items of a property of 8-bit items
  std::vector<std::uint32_t> values; // the items of a property of 32-bit items
};

inline std::string atomName(::Display* connection, Atom atom) {
  if (atom == 0)
    return {};
  char* name = XGetAtomName(connection, atom);
  std::string copy = name ? name : "";
  if (name)
    XFree(name);
  return copy;
}

inline WindowProperty readProperty(::Display* connection, ::Window window, const char* name) {
  WindowProperty property;
  ErrorTrap trap(connection);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(connection, window, XInternAtom(connection, name, False), 0, 1L << 24, False,
                         AnyPropertyType, &type, &format, &items, &after, &data) != Success ||
      trap.caught()) {
    if (data)
      XFree(data);
    return property;
  }
  property.type = atomName(connection, type);
  if (format == 8)
    property.text.assign(reinterpret_cast<const char*>(data), items);
  // Xlib hands 32-bit items over in C longs.
  for (unsigned long i = 0; format == 32 && i < items; ++i)
    property.values.push_back(static_cast<std::uint32_t>(reinterpret_cast<const unsigned long*>(data)[i]));
  if (data)
    XFree(data);
  return property;
}

inline std::optional<XWindowAttributes> attributesOf(::Display* connection, ::Window window) {
  ErrorTrap trap(connection);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(connection, window, &attributes) || trap.caught())
    return std::nullopt;
  return attributes;
}

inline bool isViewable(::Display* connection, ::Window window) {
  std::optional<XWindowAttributes> attributes = attributesOf(connection, window);
  return attributes && attributes->map_state == IsViewable;
}

// Asks `window`'s owner to close it, as a window manager does (its close button, Alt+F4): from
// another client, to the owner.
inline void sendCloseRequest(::Display* connection, ::Window window) {
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  request.xclient.data.l[1] = CurrentTime;
  XSendEvent(connection, window, False, NoEventMask, &request);
  XSync(connection, False);
}

// Gives `window` the input focus and presses and releases `key` there, as a user would.
inline void pressKeyIn(::Display* connection, ::Window window, KeySym key) {
  XSetInputFocus(connection, window, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(connection, key);
  XTestFakeKeyEvent(connection, code, True, CurrentTime);
  XTestFakeKeyEvent(connection, code, False, CurrentTime);
  XSync(connection, False);
}

struct WindowTree {
  ::Window parent = 0;            // 0 when the window is gone
  std::vector<::Window> children; // bottom to top
};

inline WindowTree treeOf(::Display* connection, ::Window window) {
  ErrorTrap trap(connection);
  WindowTree tree;
  ::Window root = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(connection, window, &root, &tree.parent, &children, &count) && !trap.caught())
    tree.children.assign(children, children + count);
  else
    tree.parent = 0;
  if (children)
    XFree(children);
  return tree;
}

// The window's WM_CLASS class, empty when it has none.
inline std::string classOf(::Display* connection, ::Window window) {
  WindowProperty property = readProperty(connection, window, "WM_CLASS");
  std::size_t instanceEnd = property.text.find('\0');
  if (instanceEnd == std::string::npos)
    return {};
  std::string windowClass = property.text.substr(instanceEnd + 1);
  return windowClass.substr(0, windowClass.find('\0'));
}

} // namespace display_probe

// A test's course of steps on the event loop: each step's action runs once the step before it
// is done, and a step is done when its condition holds. `advance` is polled on the loop's thread.
class StepCourse {
public:
  explicit StepCourse(std::chrono::seconds stepLimit = std::chrono::seconds(60)) : stepLimit_(stepLimit) {}

  StepCourse& step(std::string name, std::function<void()> action, std::function<bool()> done) {
    steps_.push_back({std::move(name), std::move(action), std::move(done)});
    return *this;
  }

  // True once every step is done, or a step has not got done within the limit.
  bool advance() {
    for (;;) {
      if (next_ >= steps_.size()) {
        stuck_.clear();
        return true;
      }
      Step& current = steps_[next_];
      if (!started_) {
        started_ = true;
        startedAt_ = std::chrono::steady_clock::now();
        if (current.action)
          current.action();
      }
      if (!current.done()) {
        if (std::chrono::steady_clock::now() - startedAt_ < stepLimit_)
          return false;
        stuck_ = current.name;
        return true;
      }
      ++next_;
      started_ = false;
    }
  }

  // The step that did not get done; empty when all did.
  const std::string& stuck() const { return stuck_; }
  std::chrono::seconds totalLimit() const { return stepLimit_ * static_cast<int>(steps_.size() + 1); }

private:
  struct Step {
    std::string name;
    std::function<void()> action;
    std::function<bool()> done;
  };
  std::chrono::seconds stepLimit_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool started_ = false;
  std::chrono::steady_clock::time_point startedAt_;
  std::string stuck_ = "(not run)";
};

} // namespace palmora
