// Runs the real client executable and watches how it ends.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../virtual_display.h"

namespace palmora {
namespace {

// The child's wait status together with everything it wrote to standard error.
struct Ending {
  int status = 0;
  std::string standardError;
};

// A started child and the read end of the pipe that carries its standard error; -1 means not set.
struct Started {
  pid_t pid = -1;
  int standardError = -1; // read end
};

// The parent closes its copy of the write end, so a read on the read end sees end of file once the
// child and everything that inherited the pipe have closed it.
Started startExecutable(const std::string& path) {
  int pipeEnds[2];
  EXPECT_EQ(::pipe(pipeEnds), 0);
  pid_t child = ::fork();
  // If exec fails, the child leaves at once with status 127 instead of running the rest of the
  // test a second time.
  if (child == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  return {child, pipeEnds[0]};
}

// Reading to end of file before waitpid keeps a child that writes more than the pipe holds from
// blocking while the parent waits; the wait then reaps it.
Ending waitForEnd(const Started& started) {
  Ending ending;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(started.standardError, buffer, sizeof buffer)) > 0)
    ending.standardError.append(buffer, got);
  ::close(started.standardError);
  ::waitpid(started.pid, &ending.status, 0);
  return ending;
}

Ending runExecutable(const std::string& path) {
  return waitForEnd(startExecutable(path));
}

// The system call the process's main thread waits in; -1 while it runs.
long waitingSystemCall(pid_t pid) {
  // The file starts with the number of the system call the thread is blocked in; text such as
  // "running" fails the read, which yields -1.
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(file >> number))
    return -1;
  return number;
}

TEST(StartupExecutable, HttpUpdateEndpointStopsTheStartBeforeAnyWindow) {
  Ending ending = runExecutable(std::string(PALMORA_BINARY_DIR) + "/palmora_http_endpoint");
  ASSERT_TRUE(WIFSIGNALED(ending.status)) << ending.standardError;
  EXPECT_EQ(WTERMSIG(ending.status), SIGABRT);
  const std::string expected =
      "error while running shell application: PluginInitialization(\"updater\", \"Error deserializing "
      "'plugins.updater' within your Shell configuration: The configured updater endpoint must use a secure "
      "protocol like `https`.\")\n";
  // The position is the repository's, whatever folder the client was built in.
  EXPECT_TRUE(ending.standardError.starts_with("thread 'main' panicked at shell/")) << ending.standardError;
  // The panic's source position lies between the checked start and end.
  EXPECT_TRUE(ending.standardError.ends_with(":\n" + expected)) << ending.standardError;
}

TEST(StartupExecutable, AnApplicationAddressThatIsNoUrlEndsTheDefinitionBuild) {
  Ending ending = runExecutable(std::string(PALMORA_BINARY_DIR) + "/palmora_bad_app_url");
  ASSERT_TRUE(WIFSIGNALED(ending.status)) << ending.standardError;
  EXPECT_EQ(WTERMSIG(ending.status), SIGABRT);
  EXPECT_TRUE(ending.standardError.starts_with("thread '")) << ending.standardError;
  EXPECT_TRUE(ending.standardError.ends_with(
      ":\ncalled `Result::unwrap()` on an `Err` value: RelativeUrlWithoutBase\n"))
      << ending.standardError;
}

TEST(StartupExecutable, WithoutADisplayTheStartEndsWithTheWindowFailure) {
  const char* display = std::getenv("DISPLAY");
  // Saved so that it can be restored afterwards; the child inherits the environment without
  // DISPLAY.
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  auto started = std::chrono::steady_clock::now();
  Ending ending = runExecutable(std::string(PALMORA_BINARY_DIR) + "/palmora");
  if (!saved.empty())
    ::setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "it must not wait for a display";
  ASSERT_TRUE(WIFSIGNALED(ending.status)) << ending.standardError;
  EXPECT_EQ(WTERMSIG(ending.status), SIGABRT);
  EXPECT_TRUE(ending.standardError.starts_with(
      "No X display to show the window on: DISPLAY is not set.\nthread 'main' panicked at "))
      << ending.standardError;
  EXPECT_TRUE(ending.standardError.ends_with(":\nFailed to setup app: runtime error: failed to create window\n"))
      << ending.standardError;
}

TEST(StartupExecutable, TheProductionBuildReachesTheEventLoopAndEndsOnTermination) {
  VirtualDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << "no X server could be started";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  Started started = startExecutable(std::string(PALMORA_BINARY_DIR) + "/palmora");
  ::unsetenv("DISPLAY");
  // The loop waits in poll() until something happens; start-up ends there or not at all.
  int status = 0;
  bool ended = false;
  // Stops when the client has ended, i.e. its start failed, or when its main thread is seen
  // blocked in poll or ppoll.
  for (;;) {
    if (::waitpid(started.pid, &status, WNOHANG) == started.pid) {
      ended = true;
      break;
    }
    long call = waitingSystemCall(started.pid);
    if (call == SYS_poll || call == SYS_ppoll)
      break;
  }
  // When the child has already ended, waitForEnd is not called, so the read end is closed here.
  if (ended)
    ::close(started.standardError);
  ASSERT_FALSE(ended) << "status " << status;
  ::kill(started.pid, SIGTERM);
  // Reads the rest of standard error and reaps the child after the SIGTERM.
  Ending ending = waitForEnd(started);
  ASSERT_TRUE(WIFSIGNALED(ending.status));
  EXPECT_EQ(WTERMSIG(ending.status), SIGTERM);
  EXPECT_EQ(ending.standardError, "");
}

} // namespace
} // namespace palmora
