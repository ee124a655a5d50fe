#pragma once
// A desktop session bus of the test's own (dbus-daemon) with a fake settings portal on it that
// tells its colour scheme, and changes it, as a desktop does when the user switches between light
// and dark. Both end with the object. The environment is left alone: tests hand the bus's address
// on as DBUS_SESSION_BUS_ADDRESS.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace palmora::testing {

// The portal's values of org.freedesktop.appearance's "color-scheme".
enum class DesktopColorScheme { NoPreference = 0, Dark = 1, Light = 2 };

class FakeDesktopSession {
public:
  explicit FakeDesktopSession(DesktopColorScheme first) {
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "palmora-bus-XXXXXX").string();
    if (!::mkdtemp(folderTemplate.data()))
      return;
    folder_ = folderTemplate;
    // A desktop session bus's policy, but no services started on demand: only what the test runs
    // is on it.
    std::ofstream(folder_ / "bus.conf")
        << "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" << folder_.string()
        << "</listen>\n  <auth>EXTERNAL</auth>\n"
        << "  <policy context=\"default\">\n"
        << "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        << "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
        << "  </policy>\n</busconfig>\n";
    int toParent = -1;
    bus_ = start(
        {"dbus-daemon", "--nofork", "--print-address", "--config-file=" + (folder_ / "bus.conf").string()},
        {}, nullptr, &toParent, true);
    address_ = readLine(toParent);
    ::close(toParent);
    if (address_.empty())
      return;
    const std::string script = std::string(PALMORA_SOURCE_DIR) + "/tests/desktop/fake_settings_portal.py";
    // Debian's own interpreter: python3-dbus and python3-gi are installed for it.
    portal_ = start({"/usr/bin/python3", script, std::to_string(static_cast<int>(first))},
                    {"DBUS_SESSION_BUS_ADDRESS=" + address_}, &portalInput_, &toParent, false);
    if (readLine(toParent) != "ready")
      address_.clear();
    ::close(toParent);
  }

  ~FakeDesktopSession() {
    if (portalInput_ >= 0)
      ::close(portalInput_);
    for (pid_t process : {portal_, bus_}) {
      if (process > 0) {
        ::kill(process, SIGTERM);
        ::waitpid(process, nullptr, 0);
      }
    }
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  FakeDesktopSession(const FakeDesktopSession&) = delete;
  FakeDesktopSession& operator=(const FakeDesktopSession&) = delete;

  // Empty when the bus or its portal could not be started.
  const std::string& busAddress() const { return address_; }

  // The user switches the desktop's scheme; the portal announces it.
  void setColorScheme(DesktopColorScheme scheme) {
    const std::string line = std::to_string(static_cast<int>(scheme)) + "\n";
    (void)!::write(portalInput_, line.data(), line.size());
  }

private:
  // Starts `arguments` (found on the search path unless given with a path) with `extra` added to
  // this environment; its standard output comes to `output`, its standard input from `input` when
  // asked for.
  static pid_t start(const std::vector<std::string>& arguments, const std::vector<std::string>& extra,
                     int* input, int* output, bool quiet) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((input && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0)
      return -1;
    // Made before the fork: the child of a process with threads must not allocate.
    std::vector<std::string> variables(extra);
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view variable(*entry);
      const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& given) {
        return variable.starts_with(given.substr(0, given.find('=') + 1));
      });
      if (!replaced)
        variables.emplace_back(variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
      envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int silent = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (input)
        ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      if (silent >= 0)
        ::dup2(silent, STDERR_FILENO);
      ::execvpe(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (silent >= 0)
      ::close(silent);
    ::close(out[1]);
    *output = out[0];
    if (input) {
      ::close(in[0]);
      *input = in[1];
    }
    return pid;
  }

  // One line from `descriptor`, without its line end; empty when none came within ten seconds.
  static std::string readLine(int descriptor) {
    std::string line;
    pollfd readable{descriptor, POLLIN, 0};
    char c = 0;
    while (::poll(&readable, 1, 10000) > 0 && ::read(descriptor, &c, 1) == 1 && c != '\n')
      line.push_back(c);
    return c == '\n' ? line : std::string();
  }

  std::filesystem::path folder_;
  std::string address_;
  pid_t bus_ = -1;
  pid_t portal_ = -1;
  int portalInput_ = -1;
};

} // namespace palmora::testing
