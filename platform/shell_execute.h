#pragma once
// The system's "open" request for a program with a parameter text, as the installer hand-off
// uses it. Results above 32 mean the program was started; 32 and below are the system's
// failure codes.

#include <string>

namespace palmora {

// Failure codes the system answers an "open" request with.
inline constexpr int kShellExecuteOutOfResources = 0;
inline constexpr int kShellExecuteFileNotFound = 2;
inline constexpr int kShellExecutePathNotFound = 3;
inline constexpr int kShellExecuteAccessDenied = 5;
inline constexpr int kShellExecuteOutOfMemory = 8;
inline constexpr int kShellExecuteBadFormat = 11;
inline constexpr int kShellExecuteSharingViolation = 26;
// Any result above this one means success.
inline constexpr int kShellExecuteLastFailure = 32;

class ShellExecutor {
public:
  virtual ~ShellExecutor() = default;
  // Starts `program` with `parameters` (one text, split by the Windows command-line rules), shown
  // normally, without waiting for it.
  virtual int open(const std::string& program, const std::string& parameters) = 0;
};

// The system's implementation.
ShellExecutor& systemShellExecutor();

// The failure code for an error number of the process-start call.
int shellExecuteResultForErrno(int error);

} // namespace palmora
