/*
 * Tests the ShellExecute-style results. A table maps errno values to result numbers. A real start
 * checks that a script without the execute bit gains it and receives its parameters split by the
 * Windows quoting rules. Failed starts are checked to come back as the matching result constants.
 * Each test works in its own temporary folder, which is removed afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_execute.h"
#include "tests/test_files.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;

TEST(ShellExecuteResult, ForEachErrorNumber) {
  const std::vector<std::pair<int, int>> table = {
      {ENOENT, 2}, {ENOTDIR, 3},  {ELOOP, 3},    {ENAMETOOLONG, 3}, {EACCES, 5}, {EPERM, 5},
      {ENOMEM, 8}, {ENOEXEC, 11}, {ETXTBSY, 26}, {EAGAIN, 0},       {E2BIG, 0},  {EIO, 0},
  };
  // Error numbers that have no specific result, such as EAGAIN, E2BIG and EIO, give 0.
  for (const auto& [error, result] : table)
    EXPECT_EQ(shellExecuteResultForErrno(error), result) << error;
}

class SystemShellExecute : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/palmora-shell-execute-XXXXXX";
    // mkdtemp rewrites the XXXXXX in `pattern` in place, so afterwards `pattern` holds the created
    // folder's name.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A script without the execute bit that writes its arguments, one per line, to a marker.
  fs::path writeScript() {
    const fs::path script = folder_ / "installer.exe";
    // The script writes a temporary file and then renames it, so the marker only ever appears
    // complete and awaitArguments never reads half a list.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                          << marker().string() << ".tmp\"\nmv \"" << marker().string() << ".tmp\" \""
                          << marker().string() << "\"\n";
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    return script;
  }
  fs::path marker() const { return folder_ / "arguments.txt"; }

  // Bounded: the script is started, not awaited, by the call under test.
  std::vector<std::string> awaitArguments() { return testing::awaitFileLines(marker(), 500); }

  fs::path folder_;
};

TEST_F(SystemShellExecute, StartsTheFileWithTheParametersSplitByTheWindowsRules) {
  const fs::path script = writeScript();
  // In the C++ literal, c\\\\\\\"d is c\\\"d at run time. Three backslashes before a quote give
  // one backslash followed by a literal quote, and "" gives an empty argument.
  const int result = systemShellExecutor().open(script.string(), "/P /UPDATE \"a b\" c\\\\\\\"d \"\"");
  // Any result above kShellExecuteLastFailure means the start succeeded.
  EXPECT_GT(result, kShellExecuteLastFailure);
  EXPECT_EQ(awaitArguments(), (std::vector<std::string>{"/P", "/UPDATE", "a b", "c\\\"d", ""}));
  EXPECT_TRUE((fs::status(script).permissions() & fs::perms::owner_exec) != fs::perms::none);
  // Reaps the finished script without blocking, so no zombie child outlives the test.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST_F(SystemShellExecute, MapsAFailedStart) {
  EXPECT_EQ(systemShellExecutor().open((folder_ / "missing.exe").string(), ""), kShellExecuteFileNotFound);
  // A bare name that does not exist also gives file-not-found.
  EXPECT_EQ(systemShellExecutor().open("msiexec.exe", "/i x"), kShellExecuteFileNotFound);
  const fs::path notAProgram = folder_ / "setup.exe";
  std::ofstream(notAProgram) << "MZ not a program here";
  // A file that exists but cannot be run as a program gives kShellExecuteBadFormat.
  EXPECT_EQ(systemShellExecutor().open(notAProgram.string(), ""), kShellExecuteBadFormat);
}

} // namespace
} // namespace palmora
