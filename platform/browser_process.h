#pragma once
// The browser's process: started with the debugging pipe and its output kept apart, waited for,
// ended and reaped.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/result.h"

namespace palmora {

struct StartedBrowser {
  pid_t pid = -1;
  int writeEnd = -1;  // commands in
  int readEnd = -1;   // messages out
  int outputEnd = -1; // its standard output and standard error
};

// This process's environment, with `name` set to `value` when a value is given.
std::vector<std::string> environmentWith(const char* name, const std::optional<std::string>& value);

// Starts `arguments` with the pipe's ends as descriptors 3 (commands in) and 4 (messages out);
// what it writes to its standard output and error is kept apart, for its last words.
Result<StartedBrowser> startBrowser(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment);

// A descriptor that becomes readable when `pid` ends; -1 when the system has none.
int processDescriptor(pid_t pid);

// Waits at most `timeout` for `pid` to end; false when it has not. A signal asking the client
// to end is handled meanwhile.
bool waitForProcessEnd(pid_t pid, int descriptor, std::chrono::milliseconds timeout);

// Ends `pid` and reaps it: it gets `timeout` to end by itself, then it is killed.
void endProcess(pid_t pid, int descriptor, std::chrono::milliseconds timeout);

// One line saying how a browser process that was not asked to end has ended, from its wait
// status; empty when it ended normally (exit code 0).
std::string unexpectedBrowserEndText(int waitStatus);

} // namespace palmora
