/*
 * Reads the raw process command line and splits it into arguments by the Windows quoting rules.
 */
#include "shell/process_arguments.h"

#include "platform/process_command_line.h"
#include "support/windows_command_line.h"

namespace palmora {

ProcessArguments readProcessArguments() {
  return {splitWindowsCommandLine(processCommandLine(), runningExecutablePath())};
}

} // namespace palmora
