// Runs the real client executable and watches how it ends.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace palmora {
namespace {

struct Ending {
  int status = 0;
  std::string standardError;
};

Ending runExecutable(const std::string& path) {
  int pipeEnds[2];
  EXPECT_EQ(::pipe(pipeEnds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  Ending ending;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    ending.standardError.append(buffer, got);
  ::close(pipeEnds[0]);
  ::waitpid(child, &ending.status, 0);
  return ending;
}

TEST(StartupExecutable, HttpUpdateEndpointStopsTheStartBeforeAnyWindow) {
  Ending ending = runExecutable(std::string(PALMORA_BINARY_DIR) + "/palmora_http_endpoint");
  ASSERT_TRUE(WIFSIGNALED(ending.status)) << ending.standardError;
  EXPECT_EQ(WTERMSIG(ending.status), SIGABRT);
  const std::string expected =
      "error while running shell application: PluginInitialization(\"updater\", \"Error deserializing "
      "'plugins.updater' within your Shell configuration: The configured updater endpoint must use a secure "
      "protocol like `https`.\")\n";
  EXPECT_TRUE(ending.standardError.starts_with("thread 'main' panicked at ")) << ending.standardError;
  EXPECT_TRUE(ending.standardError.ends_with(":\n" + expected)) << ending.standardError;
}

} // namespace
} // namespace palmora
