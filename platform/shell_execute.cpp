#include "platform/shell_execute.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "support/windows_command_line.h"

extern char** environ;

namespace palmora {
namespace {

// Any value above the failure range; the system hands back an instance value.
constexpr int kStarted = 42;

// Makes a downloaded program file runnable by its owner. Names without a folder are looked up
// on the search path and left as they are.
int makeExecutable(const std::string& program) {
  if (program.find('/') == std::string::npos)
    return 0;
  struct stat status {};
  if (::stat(program.c_str(), &status) != 0)
    return errno;
  if (!S_ISREG(status.st_mode) || (status.st_mode & S_IXUSR))
    return 0;
  return ::chmod(program.c_str(), status.st_mode | S_IXUSR) == 0 ? 0 : errno;
}

class PosixShellExecutor final : public ShellExecutor {
public:
  int open(const std::string& program, const std::string& parameters) override {
    // The parameter text is read as the arguments after a program name.
    std::vector<std::string> arguments = splitWindowsCommandLine("p " + parameters, "p");
    arguments.front() = program;
    if (int error = makeExecutable(program); error != 0)
      return shellExecuteResultForErrno(error);

    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the program outlives this process, which ends right after the start.
    // A fresh signal mask and default handlers: the client blocks the signals that end it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
      sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? kStarted : shellExecuteResultForErrno(error);
  }
};

} // namespace

ShellExecutor& systemShellExecutor() {
  static PosixShellExecutor executor;
  return executor;
}

int shellExecuteResultForErrno(int error) {
  switch (error) {
  case ENOENT:
    return kShellExecuteFileNotFound;
  case ENOTDIR:
  case ELOOP:
  case ENAMETOOLONG:
    return kShellExecutePathNotFound;
  case EACCES:
  case EPERM:
  case EISDIR:
    return kShellExecuteAccessDenied;
  case ENOMEM:
    return kShellExecuteOutOfMemory;
  case ENOEXEC:
  case ELIBBAD:
    return kShellExecuteBadFormat;
  case ETXTBSY:
    return kShellExecuteSharingViolation;
  default:
    // Resource limits (EAGAIN, EMFILE, ENFILE, E2BIG) and anything else.
    return kShellExecuteOutOfResources;
  }
}

} // namespace palmora
