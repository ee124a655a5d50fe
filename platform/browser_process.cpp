/*
 * Starts the browser engine as a child process, then waits for it and ends it. startBrowser forks
 * and runs the program with its debugging pipe on descriptors 3 (commands in) and 4 (messages
 * out), its stdout and stderr on one output pipe and stdin on /dev/null. It returns the pid and
 * the parent's three pipe ends. waitForProcessEnd polls a descriptor from processDescriptor, or
 * probes with kill when there is none; endProcess falls back to SIGKILL and reaps the child.
 */
#include "platform/browser_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/termination_signals.h"

namespace palmora {

namespace {

void closeBoth(int ends[2]) {
  ::close(ends[0]);
  ::close(ends[1]);
}

void writeText(int descriptor, const char* text) {
  if (text)
    (void)!::write(descriptor, text, std::strlen(text));
}

} // namespace

// With no value the environment is copied unchanged; with one, every `name=` entry is dropped and
// a single `name=value` is appended last.
std::vector<std::string> environmentWith(const char* name, const std::optional<std::string>& value) {
  std::vector<std::string> variables;
  const std::string prefix = std::string(name) + "=";
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!value || !std::string_view(*entry).starts_with(prefix))
      variables.emplace_back(*entry);
  }
  if (value)
    variables.push_back(prefix + *value);
  return variables;
}

Result<StartedBrowser> startBrowser(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment) {
  int toBrowser[2];
  int fromBrowser[2];
  int output[2];
  // Close-on-exec keeps the parent's ends out of the browser; the child's copies made below
  // through F_DUPFD and dup2 do not carry the flag, so only they survive execve.
  if (::pipe2(toBrowser, O_CLOEXEC) != 0)
    return makeError("the debugging pipe could not be made");
  if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
    closeBoth(toBrowser);
    return makeError("the debugging pipe could not be made");
  }
  if (::pipe2(output, O_CLOEXEC) != 0) {
    closeBoth(toBrowser);
    closeBoth(fromBrowser);
    return makeError("the browser's output pipe could not be made");
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  // Taken before fork so the child can tell whether its parent died before the death signal was
  // armed, in which case it would never get that signal.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // The browser must not outlive the process that drives it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(127);
    restoreSignalsForChild();
    // Copies above 10 first, so a dup2 onto 3, 4, 1 or 2 cannot overwrite a pipe end that a later
    // dup2 still reads from.
    int in = ::fcntl(toBrowser[0], F_DUPFD, 10);
    int out = ::fcntl(fromBrowser[1], F_DUPFD, 10);
    int said = ::fcntl(output[1], F_DUPFD, 10);
    if (in < 0 || out < 0 || said < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0 || ::dup2(said, 1) < 0 ||
        ::dup2(said, 2) < 0)
      ::_exit(127);
    int quiet = ::open("/dev/null", O_RDONLY);
    if (quiet >= 0)
      ::dup2(quiet, 0);
    ::close_range(5, ~0U, 0);
    ::execve(argv[0], argv.data(), envp.data());
    // Saved at once, since the writes below may change errno.
    const int failure = errno;
    writeText(2, "cannot run ");
    writeText(2, argv[0]);
    writeText(2, ": ");
    writeText(2, ::strerrordesc_np(failure));
    writeText(2, "\n");
    ::_exit(127);
  }
  ::close(toBrowser[0]);
  ::close(fromBrowser[1]);
  ::close(output[1]);
  // The child's ends are closed above in either case; on a failed fork the parent's ends go too,
  // so nothing leaks.
  if (pid < 0) {
    ::close(toBrowser[1]);
    ::close(fromBrowser[0]);
    ::close(output[0]);
    return makeError("the browser process could not be started");
  }
  return StartedBrowser{pid, toBrowser[1], fromBrowser[0], output[0]};
}

int processDescriptor(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// True once the process has ended; false when the timeout passes or the poll fails for a reason
// other than EINTR.
bool waitForProcessEnd(pid_t pid, int descriptor, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (descriptor >= 0) {
      pollfd ended{descriptor, POLLIN, 0};
      int ready =
          pollTakingTerminationSignals(&ended, 1, static_cast<int>(std::max<long long>(0, left.count())));
      if (ready > 0)
        return true;
      if (ready < 0 && errno == EINTR)
        continue;
      return false;
    }
    // Without a descriptor, ESRCH from a null signal means the process is gone; otherwise it
    // sleeps 20 ms, still taking termination signals, and tries again.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
      return true;
    if (left.count() <= 0)
      return false;
    pollTakingTerminationSignals(nullptr, 0, 20);
  }
}

// Blocks in waitpid until the child is reaped, whether it ended by itself or by SIGKILL.
void endProcess(pid_t pid, int descriptor, std::chrono::milliseconds timeout) {
  if (!waitForProcessEnd(pid, descriptor, timeout))
    ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// An exit with status 3 gives "...with exit code 3."; a normal exit with 0 gives an empty text.
std::string unexpectedBrowserEndText(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "The browser engine ended unexpectedly: killed by signal " + std::to_string(signal) +
           (name ? std::string(" (") + name + ")" : std::string()) + ".";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return "The browser engine ended unexpectedly with exit code " + std::to_string(WEXITSTATUS(status)) +
           ".";
  return {};
}

} // namespace palmora
