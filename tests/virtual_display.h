#pragma once
// An X server of the test's own (Xvfb), optionally with a window manager (openbox) and a
// resource database giving its DPI; ended with the object. DISPLAY is left alone: tests set it.
// Include it after the test framework: Xlib's macros (None, Bool) clash with names there.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace palmora {

struct VirtualDisplayOptions {
  bool windowManager = false;
  int dpi = 0; // written as Xft.dpi into the resource database when set
};

class VirtualDisplay {
public:
  explicit VirtualDisplay(VirtualDisplayOptions options = {}) {
    int ready[2];
    if (::pipe(ready) != 0)
      return;
    server_ = ::fork();
    if (server_ == 0) {
      ::close(ready[0]);
      std::string fd = std::to_string(ready[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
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
    if (options.dpi > 0) {
      std::string resources = "Xft.dpi:\t" + std::to_string(options.dpi) + "\n";
      XChangeProperty(connection_, DefaultRootWindow(connection_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                      static_cast<int>(resources.size()));
      XSync(connection_, False);
    }
    if (options.windowManager && !startWindowManager())
      name_.clear();
  }

  ~VirtualDisplay() {
    if (windowManager_ > 0) {
      ::kill(windowManager_, SIGTERM);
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

private:
  bool startWindowManager() {
    windowManager_ = ::fork();
    if (windowManager_ == 0) {
      ::setenv("DISPLAY", name_.c_str(), 1);
      // Its notes about menus it cannot find are of no interest here.
      int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0)
        ::dup2(quiet, STDERR_FILENO);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Running once it has announced itself on the root window.
    Atom check = XInternAtom(connection_, "_NET_SUPPORTING_WM_CHECK", False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(connection_, DefaultRootWindow(connection_), check, 0, 1, False, XA_WINDOW, &type,
                             &format, &items, &after, &data) == Success &&
          data) {
        XFree(data);
        if (items == 1)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string name_;
  ::Display* connection_ = nullptr;
};

} // namespace palmora
