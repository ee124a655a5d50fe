// The real client asked to end by a signal while it is not in its event loop: while its error
// box is shown and while its browser is starting. It ends by the signal at once, as it does from
// the loop, and leaves no browser behind.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../update/http_test_servers.h"
// Xlib after the test framework: its macros (None, Bool) would clash with names there.
#include "../virtual_display.h"
#include "client_process.h"

namespace palmora {
namespace {

using testing::Client;
using testing::eventually;
using testing::makeTempDirectory;
using testing::Screen;

// How long the client may take to end once signalled: a moment, not a start-up step's wait.
constexpr std::chrono::seconds kPromptEnd{2};

// Whether `pid` has ended: gone, or ended and not yet reaped by whoever took it over.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return true;
  const std::size_t name = line.rfind(')');
  return name == std::string::npos || name + 2 >= line.size() || line[name + 2] == 'Z' ||
         line[name + 2] == 'X';
}

enum class Moment { ErrorBox, BrowserStarting };

struct Case {
  Moment moment;
  int signal;
};

class ClientSignal : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    if (display_.name().empty())
      GTEST_SKIP() << "no X server with a window manager could be started";
  }
  void TearDown() override {
    for (pid_t pid : browserProcesses())
      ::kill(pid, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(dataHome_, ignored);
    std::filesystem::remove_all(engineFolder_, ignored);
  }

  // A browser that never answers on its pipe: it records its process and the one it waits on,
  // and whether it was asked to end.
  void installSilentBrowser() {
    const std::filesystem::path program = engineFolder_ / "chromium";
    std::ofstream script(program);
    script << "#!/bin/sh\n"
           << "trap 'echo terminated > \"" << (engineFolder_ / "asked-to-end").string()
           << "\"; kill $waiting; exit 0' TERM\n"
           << "sleep 600 &\nwaiting=$!\n"
           << "echo \"$$ $waiting\" > \"" << (engineFolder_ / "pids.part").string() << "\"\n"
           << "mv \"" << (engineFolder_ / "pids.part").string() << "\" \""
           << (engineFolder_ / "pids").string() << "\"\nwait\n";
    script.close();
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  std::vector<pid_t> browserProcesses() const {
    std::istringstream text(testing::readFileText(engineFolder_ / "pids"));
    std::vector<pid_t> pids;
    for (pid_t pid; text >> pid;)
      pids.push_back(pid);
    return pids;
  }

  VirtualDisplay display_{VirtualDisplayOptions{true, 0}};
  Screen screen_{display_.connection()};
  std::filesystem::path dataHome_ = makeTempDirectory("palmora-client");
  std::filesystem::path engineFolder_ = makeTempDirectory("palmora-engine");
};

TEST_P(ClientSignal, EndsByTheSignalAtOnceLeavingNoBrowser) {
  const Case& test = GetParam();
  if (test.moment == Moment::BrowserStarting)
    installSilentBrowser();
  Client client(display_.name(), dataHome_, "palmora_e2e", {},
                {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", engineFolder_.string()}});

  if (test.moment == Moment::ErrorBox) {
    auto boxShown = [&] {
      for (::Window window : screen_.managedWindows())
        if (screen_.utf8Property(window, "_NET_WM_NAME") == "Error")
          return true;
      return false;
    };
    ASSERT_TRUE(eventually(boxShown, std::chrono::seconds(30))) << client.standardError();
  } else {
    ASSERT_TRUE(eventually([&] { return browserProcesses().size() == 2; }, std::chrono::seconds(30)))
        << client.standardError();
  }

  ::kill(client.pid(), test.signal);
  std::optional<int> status = client.waitForEnd(kPromptEnd);
  ASSERT_TRUE(status) << "the client did not end at once";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == test.signal) << "status " << *status;
  EXPECT_EQ(client.standardError(), "");
  EXPECT_TRUE(eventually([&] { return screen_.managedWindows().empty(); }, std::chrono::seconds(5)));
  if (test.moment == Moment::BrowserStarting) {
    // Ended as on any signal: asked first, so that a real browser can write its profile.
    EXPECT_EQ(testing::readFileText(engineFolder_ / "asked-to-end"), "terminated\n");
    for (pid_t pid : browserProcesses())
      EXPECT_TRUE(eventually([&] { return ended(pid); }, std::chrono::seconds(1))) << "process " << pid;
  }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.moment == Moment::ErrorBox ? "ErrorBox" : "BrowserStarting") + "By" +
         sigabbrev_np(info.param.signal);
}

INSTANTIATE_TEST_SUITE_P(Moments, ClientSignal,
                         ::testing::Values(Case{Moment::ErrorBox, SIGTERM}, Case{Moment::ErrorBox, SIGINT},
                                           Case{Moment::BrowserStarting, SIGTERM},
                                           Case{Moment::BrowserStarting, SIGHUP}),
                         caseName);

} // namespace
} // namespace palmora
