#include "platform/browser_start_failure.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/output_tail.h"

namespace palmora {
namespace {

std::string inUseText(const std::string& folder) {
  return "the data folder " + folder + " is in use by another running client";
}

std::string unwritableText(const std::string& folder, const std::string& reason) {
  return "the data folder " + folder + " cannot be written: " + reason;
}

// Chromium's log lines start with "[pid:tid:time:LEVEL:file:line] "; the message is the rest.
std::string messageOf(std::string line) {
  if (line.starts_with('[')) {
    if (std::size_t end = line.find("] "); end != std::string::npos)
      line.erase(0, end + 2);
  }
  return line;
}

// The reason in "Failed to create <folder>/SingletonLock: <reason> (<errno>)", or none.
std::optional<std::string> lockFailureReason(const std::string& output) {
  std::size_t at = output.rfind("/SingletonLock: ");
  if (at == std::string::npos)
    return std::nullopt;
  at += std::strlen("/SingletonLock: ");
  std::size_t end = output.find('\n', at);
  std::string reason = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (std::size_t code = reason.rfind(" ("); code != std::string::npos)
    reason.erase(code);
  return reason;
}

bool isCrashSignal(int signal) {
  return signal == SIGSEGV || signal == SIGABRT || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
         signal == SIGTRAP || signal == SIGSYS;
}

std::string signalText(int signal) {
  const char* name = ::strsignal(signal);
  return "signal " + std::to_string(signal) + (name ? std::string(", ") + name : std::string());
}

std::string withLastWords(std::string text, const std::string& output) {
  std::string last = messageOf(lastLineOf(output));
  return last.empty() ? text : text + ": " + last;
}

} // namespace

std::string describeBrowserStartFailure(const BrowserStartFailure& failure) {
  const std::string& output = failure.output;
  const std::string folder = failure.dataFolder.empty() ? "of the browser" : failure.dataFolder;
  if (std::optional<std::string> reason = lockFailureReason(output)) {
    if (*reason == "File exists")
      return inUseText(folder);
    return unwritableText(folder, *reason);
  }
  // A browser that finds another one on its data folder hands its start over and ends.
  if (output.find("Opening in existing browser session") != std::string::npos ||
      output.find("profile appears to be in use") != std::string::npos)
    return inUseText(folder);
  if (!failure.waitStatus)
    return failure.seen;
  const int status = *failure.waitStatus;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return withLastWords(std::string(isCrashSignal(signal) ? "the browser crashed at start ("
                                                           : "the browser was killed at start (") +
                             signalText(signal) + ")",
                         output);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return withLastWords("the browser ended at start with exit code " + std::to_string(WEXITSTATUS(status)),
                         output);
  return withLastWords("the browser ended at start", output);
}

std::optional<std::string> dataFolderProblem(const std::string& folder, const std::string& program) {
  // Chromium's lock names the host and process holding the folder: "<host>-<pid>".
  std::error_code failure;
  std::filesystem::path holder =
      std::filesystem::read_symlink(std::filesystem::path(folder) / "SingletonLock", failure);
  if (!failure) {
    std::string text = holder.string();
    std::size_t dash = text.rfind('-');
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    if (dash != std::string::npos && dash + 1 < text.size()) {
      const std::string holderHost = text.substr(0, dash);
      long pid = std::strtol(text.c_str() + dash + 1, nullptr, 10);
      if (holderHost != host)
        return inUseText(folder) + " on " + holderHost;
      // As the browser itself judges it: the holder must be a running browser of the same program
      // (an ended one, even one not yet reaped, or a process that took its number, holds nothing).
      std::error_code unknown;
      if (pid > 0 && std::filesystem::equivalent("/proc/" + std::to_string(pid) + "/exe", program, unknown))
        return inUseText(folder) + " (process " + std::to_string(pid) + ")";
    }
  }
  if (::access(folder.c_str(), W_OK) != 0 && errno != ENOENT)
    return unwritableText(folder, std::strerror(errno));
  return std::nullopt;
}

} // namespace palmora
