// Start-up of the client against plain Chromium: time from starting the process to the first
// contentful paint of the same local page, as the page itself reports it. Runs alternate
// between the two so a busy machine weighs on both alike; the ratio of the medians is printed.
//
//   startup_bench [runs per side, default 7, at least 5]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser_command_line.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPort = PALMORA_STARTUP_BENCH_PORT;
constexpr const char* kClientProgram = PALMORA_STARTUP_BENCH_CLIENT;
constexpr double kGoal = 1.10;
constexpr auto kReportLimit = 60s;
// The client gives its browser 10 s to end; beyond this it is taken as hung.
constexpr auto kEndLimit = 20s;

std::atomic<bool> interrupted{false};

void onInterrupt(int) {
  interrupted = true;
}

struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

void checkInterrupted() {
  if (interrupted)
    throw Interrupted();
}

// Milliseconds since the epoch, the clock the page's performance.timeOrigin is on.
double wallMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// --- The page and the server that hears its report ---------------------------------------------

constexpr const char* kPage = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Palmora</title>
<link rel="icon" href="data:,">
<style>body { font-family: sans-serif; margin: 2em; }</style>
</head>
<body>
<h1>Palmora</h1>
<p>Your workspace is loading. This text is the first content the page paints.</p>
<script>
new PerformanceObserver((list, observer) => {
  for (const entry of list.getEntries()) {
    if (entry.name !== 'first-contentful-paint') continue;
    observer.disconnect();
    fetch('/fcp?t=' + (performance.timeOrigin + entry.startTime), { cache: 'no-store' });
  }
}).observe({ type: 'paint', buffered: true });
</script>
</body>
</html>
)";

// Serves the page and takes its reports, on 127.0.0.1 only. One thread polls every connection:
// the browser opens connections ahead of need, and some never send a request.
class ReportServer {
public:
  ReportServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0)
      throw std::runtime_error("no socket for the page server");
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
      ::close(listener_);
      throw std::runtime_error("127.0.0.1:" + std::to_string(kPort) +
                               " is taken: the client is built to load its page there");
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
      ::close(listener_);
      throw std::runtime_error("no pipe for the page server");
    }
    thread_ = std::thread([this] { serve(); });
  }

  ~ReportServer() {
    char stop = 0;
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
    for (Connection& connection : connections_)
      ::close(connection.fd);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  ReportServer(const ReportServer&) = delete;
  ReportServer& operator=(const ReportServer&) = delete;

  // Forgets earlier reports: the next one is the next run's.
  void arm() {
    std::lock_guard lock(lock_);
    report_.reset();
    pageServed_.reset();
  }

  // The reported paint time (ms since the epoch), or none within `limit`.
  std::optional<double> waitForReport(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    std::unique_lock lock(lock_);
    while (!report_ && Clock::now() < deadline) {
      if (interrupted)
        throw Interrupted();
      reported_.wait_for(lock, 100ms);
    }
    return report_;
  }

  // When the page was last served (ms since the epoch), for the report of a failed run.
  std::optional<double> pageServed() {
    std::lock_guard lock(lock_);
    return pageServed_;
  }

private:
  struct Connection {
    int fd;
    std::string received;
  };

  void serve() {
    for (;;) {
      std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Connection& connection : connections_)
        watched.push_back({connection.fd, POLLIN, 0});
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR)
          continue;
        return;
      }
      if (watched[0].revents)
        return;
      if (watched[1].revents & POLLIN) {
        for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
          connections_.push_back({fd, {}});
      }
      std::vector<Connection> open;
      for (std::size_t i = 0; i + 2 < watched.size(); ++i) {
        Connection& connection = connections_[i];
        if (watched[i + 2].revents == 0 || readAndAnswer(connection))
          open.push_back(std::move(connection));
        else
          ::close(connection.fd);
      }
      // Accepted in this turn: not polled yet.
      for (std::size_t i = watched.size() - 2; i < connections_.size(); ++i)
        open.push_back(std::move(connections_[i]));
      connections_ = std::move(open);
    }
  }

  // False once the connection is done with.
  bool readAndAnswer(Connection& connection) {
    char buffer[4096];
    ssize_t got = ::read(connection.fd, buffer, sizeof buffer);
    if (got <= 0)
      return false;
    connection.received.append(buffer, static_cast<std::size_t>(got));
    std::size_t headEnd = connection.received.find("\r\n\r\n");
    if (headEnd == std::string::npos)
      return connection.received.size() < 65536;
    std::istringstream line(connection.received.substr(0, connection.received.find("\r\n")));
    std::string method, target;
    line >> method >> target;
    if (method == "GET" && target == "/") {
      {
        std::lock_guard lock(lock_);
        pageServed_ = wallMilliseconds();
      }
      answer(connection.fd, "200 OK", "text/html; charset=utf-8", kPage);
    } else if (method == "GET" && target.starts_with("/fcp?t=")) {
      double value = std::strtod(target.c_str() + 7, nullptr);
      answer(connection.fd, "204 No Content", "", "");
      std::lock_guard lock(lock_);
      if (!report_ && value > 0)
        report_ = value;
      reported_.notify_all();
    } else {
      answer(connection.fd, "404 Not Found", "text/plain", "not found\n");
    }
    return false;
  }

  static void answer(int fd, const std::string& status, const std::string& type, const std::string& body) {
    std::string response = "HTTP/1.1 " + status + "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    if (!type.empty())
      response += "Content-Type: " + type + "\r\n";
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Small enough for the socket's buffer: one blocking-free send.
    (void)!::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::vector<Connection> connections_; // the server thread's only
  std::mutex lock_;
  std::condition_variable reported_;
  std::optional<double> report_;
  std::optional<double> pageServed_;
};

// --- Processes -----------------------------------------------------------------------------------

struct ProcessInfo {
  pid_t pid;
  pid_t parent;
  pid_t group;
  std::string name;
  long long startTicks; // since boot, in clock ticks
};

std::vector<ProcessInfo> allProcesses() {
  std::vector<ProcessInfo> found;
  DIR* proc = ::opendir("/proc");
  if (!proc)
    return found;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
      continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name is in parentheses and may hold anything: the fields after the last ')' are fixed.
    std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
      continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long parent = 0, group = 0;
    if (!(rest >> state >> parent >> group))
      continue;
    // The start time is the 22nd field; the state was the 3rd.
    std::string skipped;
    for (int field = 6; field < 22 && rest >> skipped; ++field) {
    }
    long long startTicks = 0;
    rest >> startTicks;
    found.push_back({static_cast<pid_t>(std::atol(entry->d_name)), static_cast<pid_t>(parent),
                     static_cast<pid_t>(group), text.substr(open + 1, close - open - 1), startTicks});
  }
  ::closedir(proc);
  return found;
}

class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read;
  Descriptor write;
  void open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot make a pipe");
    read.reset(ends[0]);
    write.reset(ends[1]);
  }
};

// The bench's own processes outside any run: never swept.
std::set<pid_t> keptChildren;

struct Launch {
  std::vector<std::string> arguments; // program first
  std::vector<std::string> environment;
  std::string outputPath;   // stdout and stderr; /dev/null when empty
  std::vector<int> passed;  // become descriptors 3, 4, ... in the child
};

constexpr std::size_t kMostPassed = 4;

// Started in a process group of its own, which is how everything it starts is found again.
pid_t startProcess(const Launch& launch, double* startedAt = nullptr) {
  std::vector<char*> argv, envp;
  for (const std::string& argument : launch.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const std::string& variable : launch.environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  if (launch.passed.size() > kMostPassed)
    throw std::runtime_error("too many descriptors for " + launch.arguments[0]);
  int output = ::open(launch.outputPath.empty() ? "/dev/null" : launch.outputPath.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (output < 0 || input < 0)
    throw std::runtime_error("cannot open the output of " + launch.arguments[0]);
  pid_t parent = ::getpid();
  if (startedAt)
    *startedAt = wallMilliseconds();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls here: the server thread may hold any lock.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(127);
    // Moved out of the way first: a descriptor to pass may itself be 3 or 4.
    std::array<int, kMostPassed> moved{};
    std::size_t count = launch.passed.size();
    for (std::size_t i = 0; i < count; ++i)
      moved[i] = ::fcntl(launch.passed[i], F_DUPFD, 10);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    for (std::size_t i = 0; i < count; ++i) {
      if (moved[i] < 0 || ::dup2(moved[i], 3 + static_cast<int>(i)) < 0)
        ::_exit(127);
    }
    ::close_range(3 + static_cast<unsigned>(count), ~0U, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(output);
  ::close(input);
  if (pid < 0)
    throw std::runtime_error("cannot start " + launch.arguments[0]);
  ::setpgid(pid, pid); // also here: the group must exist before anything signals it
  return pid;
}

// Reaps `pid` once it has ended; false when it is still running after `limit`.
bool waitForEnd(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
    if (ended == pid || (ended < 0 && errno == ECHILD))
      return true;
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Everything left of group `group`, and any other descendant that reached the bench (it is the
// subreaper of all it starts) apart from its kept children. Returns the names of those that had
// to be killed; they get `grace` to end by themselves first.
std::vector<std::string> sweep(pid_t group, std::chrono::milliseconds grace) {
  std::vector<std::string> killed;
  pid_t self = ::getpid();
  auto strays = [&] {
    std::vector<ProcessInfo> left;
    for (const ProcessInfo& process : allProcesses()) {
      if (process.group == group || (process.parent == self && !keptChildren.contains(process.pid)))
        left.push_back(process);
    }
    return left;
  };
  auto deadline = Clock::now() + grace;
  bool forced = false;
  for (;;) {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    for (const ProcessInfo& process : allProcesses()) {
      if (process.parent == self && !keptChildren.contains(process.pid))
        ::waitpid(process.pid, nullptr, WNOHANG);
    }
    std::vector<ProcessInfo> left = strays();
    if (left.empty())
      return killed;
    if (Clock::now() >= deadline) {
      if (forced)
        throw std::runtime_error("processes of a run do not end even when killed");
      for (const ProcessInfo& process : left) {
        killed.push_back(process.name + " (" + std::to_string(process.pid) + ")");
        ::kill(process.pid, SIGKILL);
      }
      ::kill(-group, SIGKILL);
      forced = true;
      deadline = Clock::now() + 10s;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// A group that is killed if it is still there when the scope is left, whatever the reason.
class GroupGuard {
public:
  explicit GroupGuard(pid_t group) : group_(group) {}
  ~GroupGuard() {
    if (group_ <= 0)
      return;
    ::kill(-group_, SIGKILL);
    try {
      sweep(group_, 0ms);
    } catch (...) {
    }
  }
  void release() { group_ = -1; }
  GroupGuard(const GroupGuard&) = delete;
  GroupGuard& operator=(const GroupGuard&) = delete;

private:
  pid_t group_;
};

std::vector<std::string> baseEnvironment() {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    std::string text = *variable;
    if (!text.starts_with("DISPLAY=") && !text.starts_with("XDG_DATA_HOME=") && !text.starts_with("WAYLAND_DISPLAY="))
      environment.push_back(text);
  }
  return environment;
}

// A folder of the run's own, gone with the object.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "palmora-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// --- The X server ------------------------------------------------------------------------------

class VirtualDisplay {
public:
  VirtualDisplay() {
    try {
      start();
    } catch (...) {
      stop();
      throw;
    }
  }

  ~VirtualDisplay() { stop(); }

  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }

private:
  void start() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
      throw std::runtime_error("no pipe for Xvfb");
    Launch server{{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                  baseEnvironment(),
                  {},
                  {ready[1]}};
    try {
      server_ = startProcess(server);
    } catch (...) {
      ::close(ready[0]);
      ::close(ready[1]);
      throw;
    }
    keptChildren.insert(server_);
    ::close(ready[1]);
    // Xvfb writes its display number once it takes clients.
    std::string number;
    auto deadline = Clock::now() + 15s;
    for (char c = 0; Clock::now() < deadline;) {
      checkInterruptedClosing(ready[0]);
      pollfd readable{ready[0], POLLIN, 0};
      if (::poll(&readable, 1, 100) <= 0)
        continue;
      if (::read(ready[0], &c, 1) != 1 || c == '\n')
        break;
      number.push_back(c);
    }
    ::close(ready[0]);
    if (number.empty())
      throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    // Held open for the whole bench: the server resets itself whenever its last client leaves.
    connection_ = XOpenDisplay(name_.c_str());
    if (!connection_)
      throw std::runtime_error("cannot connect to Xvfb on " + name_);

    std::vector<std::string> environment = baseEnvironment();
    environment.push_back("DISPLAY=" + name_);
    windowManager_ = startProcess({{"/usr/bin/openbox", "--sm-disable"}, environment, {}, {}});
    keptChildren.insert(windowManager_);
    waitForWindowManager();
  }

  void stop() {
    for (pid_t pid : {windowManager_, server_}) {
      if (pid <= 0)
        continue;
      if (pid == server_ && connection_) {
        XCloseDisplay(connection_);
        connection_ = nullptr;
      }
      ::kill(-pid, SIGTERM);
      if (!waitForEnd(pid, 5s))
        ::kill(-pid, SIGKILL);
      waitForEnd(pid, 5s);
      keptChildren.erase(pid);
      try {
        sweep(pid, 2s);
      } catch (...) {
      }
    }
    windowManager_ = server_ = -1;
    if (connection_)
      XCloseDisplay(connection_);
    connection_ = nullptr;
  }

  static void checkInterruptedClosing(int fd) {
    if (interrupted) {
      ::close(fd);
      throw Interrupted();
    }
  }

  void waitForWindowManager() {
    Atom check = XInternAtom(connection_, "_NET_SUPPORTING_WM_CHECK", False);
    auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
      checkInterrupted();
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(connection_, DefaultRootWindow(connection_), check, 0, 1, False, XA_WINDOW, &type,
                             &format, &items, &after, &data) == Success &&
          data) {
        XFree(data);
        if (items == 1)
          return;
      }
      std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("openbox did not start");
  }

  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string name_;
  ::Display* connection_ = nullptr;
};

// --- Runs --------------------------------------------------------------------------------------

enum class Side { Client, Chromium };

const char* sideName(Side side) {
  return side == Side::Client ? "client" : "chromium";
}

std::string pageUrl() {
  return "http://127.0.0.1:" + std::to_string(kPort) + "/";
}

// The switches the client starts its browser with, in its order, but opening the page itself:
// the best case for plain Chromium.
std::vector<std::string> chromiumArguments(const std::string& profile) {
  palmora::BrowserLaunch launch;
  launch.asRoot = ::geteuid() == 0;
  launch.hostedWindow = palmora::HostedBrowserWindow{"PalmoraBench", 1280, 820};
  palmora::WebViewAttributes attributes;
  attributes.dataFolder = profile;
  std::vector<std::string> arguments =
      palmora::browserArguments(launch, attributes, palmora::userInterfaceLanguage());
  auto app = std::find_if(arguments.begin(), arguments.end(),
                          [](const std::string& argument) { return argument.starts_with("--app="); });
  if (app == arguments.end())
    arguments.push_back("--app=" + pageUrl());
  else
    *app = "--app=" + pageUrl();
  return arguments;
}

std::string tail(const std::filesystem::path& file, std::size_t lines) {
  std::ifstream in(file);
  std::vector<std::string> kept;
  for (std::string line; std::getline(in, line);) {
    kept.push_back(line);
    if (kept.size() > lines)
      kept.erase(kept.begin());
  }
  std::string text;
  for (const std::string& line : kept)
    text += "    | " + line + "\n";
  return text;
}

// When the client started its browser, counted from the client's own start: both start times are
// the system's, in clock ticks, and the client starts right when it is forked.
std::optional<double> browserStartAfter(pid_t client) {
  std::vector<ProcessInfo> processes = allProcesses();
  auto own = std::find_if(processes.begin(), processes.end(),
                          [client](const ProcessInfo& process) { return process.pid == client; });
  auto browser = std::find_if(processes.begin(), processes.end(), [client](const ProcessInfo& process) {
    return process.parent == client && process.name.starts_with("chromium");
  });
  if (own == processes.end() || browser == processes.end())
    return std::nullopt;
  return static_cast<double>(browser->startTicks - own->startTicks) * 1000.0 /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct RunResult {
  std::optional<double> milliseconds; // none: no report in time
  std::optional<double> pageRequested; // ms after the start
  std::optional<double> browserStarted; // the client's browser, ms after the start (tick resolution)
  std::vector<std::string> leftovers;  // processes killed after the run
};

RunResult runOnce(Side side, const std::string& display, ReportServer& server) {
  TempFolder folder;
  std::filesystem::path data = folder.path() / "data";
  std::filesystem::create_directories(data);
  std::filesystem::path output = folder.path() / "output.log";

  Launch launch;
  launch.environment = baseEnvironment();
  launch.environment.push_back("DISPLAY=" + display);
  launch.environment.push_back("XDG_DATA_HOME=" + data.string());
  launch.outputPath = output.string();

  // Plain Chromium gets its debugging pipe too: the bench holds its ends open and never writes,
  // as a driver with nothing to say would (a closed pipe would end the browser).
  Pipe toBrowser, fromBrowser;
  if (side == Side::Client) {
    launch.arguments = {kClientProgram};
  } else {
    launch.arguments = chromiumArguments((data / "profile").string());
    toBrowser.open();
    fromBrowser.open();
    launch.passed = {toBrowser.read.get(), fromBrowser.write.get()};
  }

  server.arm();
  double startedAt = 0;
  pid_t pid = startProcess(launch, &startedAt);
  GroupGuard guard(pid);
  toBrowser.read.reset();
  fromBrowser.write.reset();

  RunResult result;
  std::optional<double> paint = server.waitForReport(kReportLimit);
  if (std::optional<double> served = server.pageServed())
    result.pageRequested = *served - startedAt;
  if (side == Side::Client)
    result.browserStarted = browserStartAfter(pid);
  if (paint) {
    result.milliseconds = *paint - startedAt;
  } else {
    std::string page = result.pageRequested
                           ? "requested " + std::to_string(std::lround(*result.pageRequested)) + " ms after the start"
                           : "never requested";
    std::fprintf(stderr, "%s: no first-contentful-paint report within %lld s (page %s)\n", sideName(side),
                 static_cast<long long>(kReportLimit.count()), page.c_str());
    std::fprintf(stderr, "  last output:\n%s", tail(output, 20).c_str());
  }

  // The client ends its browser itself; plain Chromium ends on the same signal.
  ::kill(pid, SIGTERM);
  bool ended = waitForEnd(pid, kEndLimit);
  toBrowser.write.reset();
  fromBrowser.read.reset();
  if (!ended) {
    std::fprintf(stderr, "%s: still running %lld s after SIGTERM; killed\n", sideName(side),
                 static_cast<long long>(kEndLimit.count()));
    ::kill(-pid, SIGKILL);
    waitForEnd(pid, 5s);
  }
  // What the process itself started should be gone with it (a browser's helpers take a moment).
  result.leftovers = sweep(pid, 3s);
  guard.release();
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

int runBench(int runs) {
  if (::access(kClientProgram, X_OK) != 0)
    throw std::runtime_error(std::string("no client at ") + kClientProgram);
  if (::access(palmora::kBrowserProgram, X_OK) != 0)
    throw std::runtime_error(std::string("no browser at ") + palmora::kBrowserProgram);
  ReportServer server;
  VirtualDisplay display;
  // Orphans of a run (a browser's helpers whose parent went first) come to the bench, which then
  // sees and ends them. Set only now: what the window manager leaves is none of a run's.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::printf("display %s, page %s, %d runs each (client first in each pair)\n", display.name().c_str(),
              pageUrl().c_str(), runs);
  std::printf("client   %s\nchromium", kClientProgram);
  for (const std::string& argument : chromiumArguments("<profile>"))
    std::printf(" %s", argument.c_str());
  std::printf("\n");
  std::fflush(stdout);

  std::vector<double> times[2];
  // One unmeasured pair first: the browser's files are read from disk only once.
  for (int round = 0; round <= runs; ++round) {
    for (Side side : {Side::Client, Side::Chromium}) {
      checkInterrupted();
      RunResult result = runOnce(side, display.name(), server);
      if (!result.milliseconds) {
        std::fprintf(stderr, "run %d of %s never reported its first contentful paint\n", round, sideName(side));
        return 1;
      }
      // Where the page was asked for splits the time into start-up and loading.
      std::string label = round == 0 ? "warm-up" : "run " + std::to_string(round);
      std::string browser = result.browserStarted
                                ? "browser started at " + std::to_string(std::lround(*result.browserStarted)) + " ms, "
                                : "";
      std::printf("%-9s %-8s %8.1f ms   (%spage requested at %.0f ms)%s\n", label.c_str(), sideName(side),
                  *result.milliseconds, browser.c_str(), result.pageRequested.value_or(-1.0),
                  round == 0 ? "  not counted" : "");
      for (const std::string& leftover : result.leftovers)
        std::printf("          note: %s was still running after the %s had ended; killed\n", leftover.c_str(),
                    sideName(side));
      std::fflush(stdout);
      if (round > 0)
        times[static_cast<int>(side)].push_back(*result.milliseconds);
      std::this_thread::sleep_for(300ms);
    }
  }

  double client = median(times[0]);
  double chromium = median(times[1]);
  double ratio = client / chromium;
  std::printf("median    client   %8.1f ms\n", client);
  std::printf("median    chromium %8.1f ms\n", chromium);
  std::printf("ratio (client / chromium) of median time to first contentful paint: %.2f\n", ratio);
  std::printf("goal: <= %.2f (%s)\n", kGoal, ratio <= kGoal ? "met" : "not met");
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  int runs = 7;
  if (argc > 1) {
    char* end = nullptr;
    long value = std::strtol(argv[1], &end, 10);
    if (argc > 2 || *end != '\0' || value < 5 || value > 1000) {
      std::fprintf(stderr, "usage: %s [runs per side, at least 5; default 7]\n", argv[0]);
      return 2;
    }
    runs = static_cast<int>(value);
  }
  // No SA_RESTART: a wait in progress returns and the run is unwound, which ends its processes.
  struct sigaction action{};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(signal, &action, nullptr);
  try {
    return runBench(runs);
  } catch (const Interrupted&) {
    std::fprintf(stderr, "interrupted\n");
    return 130;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup_bench: %s\n", error.what());
    return 1;
  }
}
