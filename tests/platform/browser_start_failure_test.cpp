/*
 * Checks how a browser that failed to start is explained: describeBrowserStartFailure reads a wait
 * status and the browser's last output, dataFolderProblem reads the profile's SingletonLock link,
 * and OutputTail keeps the newest output of a pipe. Statuses use the wait() encoding, with exit
 * codes shifted into the second byte and bare signal numbers meaning death by that signal.
 */
#include "platform/browser_start_failure.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

#include "platform/output_tail.h"

namespace palmora {
namespace {

// Puts the exit code in the second byte, as wait() reports a normal exit; exited(21) gives 5376.
int exited(int code) {
  return code << 8;
}

TEST(BrowserStartFailure, TheBrowsersEndAndLastWordsNameTheCause) {
  struct Case {
    std::optional<int> status;
    std::string output;
    std::string text;
  };
  const std::string lockLine =
      "[31:31:1212/194554.515156:ERROR:chrome/browser/process_singleton_posix.cc:349] Failed to create "
      "/d/SingletonLock: ";
  // File exists on the lock line, or a clean exit saying it opened in an existing session, means
  // the folder is in use; other errno texts there become cannot-be-written; a signal gives its
  // number and name plus the last output line without its bracketed log prefix; an exit code adds
  // the last line when there is one; no status means the timeout text given is used and the output
  // is ignored.
  const Case cases[] = {
      {exited(21), lockLine + "File exists (17)\n[31:31:ERROR:x.cc:1] Aborting now\n",
       "the data folder /d is in use by another running client"},
      {exited(0), "Opening in existing browser session.\n",
       "the data folder /d is in use by another running client"},
      {exited(21), lockLine + "Permission denied (13)\n",
       "the data folder /d cannot be written: Permission denied"},
      {exited(21), lockLine + "Read-only file system (30)\n",
       "the data folder /d cannot be written: Read-only file system"},
      {SIGSEGV, "[1:1:0101/000000.1:ERROR:a.cc:2] Received signal 11\n\n",
       "the browser crashed at start (signal 11, Segmentation fault): Received signal 11"},
      {SIGKILL, "", "the browser was killed at start (signal 9, Killed)"},
      {exited(127), "cannot run /opt/b: No such file or directory\n",
       "the browser ended at start with exit code 127: cannot run /opt/b: No such file or directory"},
      {exited(0), "", "the browser ended at start"},
      {std::nullopt, "[1:1:ERROR:bus.cc:3] Failed to connect to the bus\n",
       "the browser did not answer in time"},
  };
  for (const Case& c : cases) {
    BrowserStartFailure failure{"/d", c.status, c.output, "the browser did not answer in time"};
    EXPECT_EQ(describeBrowserStartFailure(failure), c.text) << c.output;
  }
}

TEST(BrowserStartFailure, AFolderHeldByARunningBrowserOfThisHostIsInUse) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("palmora-lock-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  // This test program stands in for the running browser.
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  // An empty folder has no lock, so there is no problem.
  EXPECT_EQ(dataFolderProblem(folder.string(), program), std::nullopt);

  // A lock naming this host and a pid whose process runs the program passed in counts as held, and
  // the message gives that pid.
  fs::create_symlink(std::string(host) + "-" + std::to_string(::getpid()), folder / "SingletonLock");
  EXPECT_EQ(dataFolderProblem(folder.string(), program),
            "the data folder " + folder.string() + " is in use by another running client (process " +
                std::to_string(::getpid()) + ")");
  // A lock whose holder has ended, or whose number another program has now, is the browser's to
  // take over.
  EXPECT_EQ(dataFolderProblem(folder.string(), "/usr/lib/chromium/chromium"), std::nullopt);
  fs::remove(folder / "SingletonLock");
  fs::create_symlink(std::string(host) + "-2147483646", folder / "SingletonLock");
  EXPECT_EQ(dataFolderProblem(folder.string(), program), std::nullopt);
  fs::remove(folder / "SingletonLock");
  // A lock from another host cannot be checked here, so it is reported as in use, naming the host
  // before the hyphen.
  fs::create_symlink("elsewhere.example-42", folder / "SingletonLock");
  EXPECT_EQ(dataFolderProblem(folder.string(), program),
            "the data folder " + folder.string() +
                " is in use by another running client on elsewhere.example");
  fs::remove_all(folder);
}

TEST(OutputTail, KeepsTheNewestBytesAndItsLastLine) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    // With room for 8 bytes, the 21 written leave only the final eight, cond\n  \n.
    OutputTail tail(ends[0], 8);
    ASSERT_EQ(::write(ends[1], "first line\nsecond\n  \n", 21), 21);
    ::close(ends[1]);
    ASSERT_TRUE(tail.waitForEnd(std::chrono::seconds(10)));
    EXPECT_EQ(tail.text(), "cond\n  \n");
  }
  // lastLineOf skips lines that are blank once trimmed and drops a trailing carriage return,
  // giving second; a text of only blank lines gives empty.
  EXPECT_EQ(lastLineOf("first line\nsecond\r\n  \n"), "second");
  EXPECT_EQ(lastLineOf(" \n"), "");
}

} // namespace
} // namespace palmora
