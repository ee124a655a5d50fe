/*
 * Tests the thread on which the app definition is built, the process-ending reports when that
 * thread panics or cannot be created, and the reading of process arguments. The checks use Linux
 * calls (pthread_getattr_np, /proc/self/status, setrlimit).
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "platform/process_command_line.h"
#include "shell/definition_build_thread.h"
#include "shell/process_arguments.h"
#include "support/panic.h"
#include "support/windows_command_line.h"

namespace palmora {
namespace {

// Values are read after the call returns, so the work must have run to completion on a separate
// thread with at least 0x800000 bytes (8 MiB) of stack.
TEST(DefinitionBuildThread, RunsTheWorkOnANamedThreadWithALargeStack) {
  std::string name;
  std::size_t stackSize = 0;
  pthread_t worker{};
  runOnDefinitionBuildThread([&] {
    name = currentThreadName();
    worker = pthread_self();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stackSize);
    pthread_attr_destroy(&attributes);
  });
  EXPECT_EQ(name, "generated shell context creation");
  // The whole 32-character name is kept, not a shortened one.
  EXPECT_EQ(name.size(), 32u);
  EXPECT_GE(stackSize, 0x800000u);
  EXPECT_FALSE(pthread_equal(worker, pthread_self()));
}

// A panic inside the work ends the process with the thread's name and location, then the panic
// text.
TEST(DefinitionBuildThreadDeathTest, APanicThereEndsTheProcessNamingTheThread) {
  EXPECT_DEATH(runOnDefinitionBuildThread([] { panic("bad definition"); }),
               "thread 'generated shell context creation' panicked at .*\nbad definition\n");
}

// The process's address space in use now, in bytes.
std::size_t addressSpaceInUse() {
  // VmSize is given in kibibytes; tokens are read until that key, and 0 means it was not found.
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::size_t kibibytes = 0;
      status >> kibibytes;
      return kibibytes * 1024;
    }
  }
  return 0;
}

TEST(DefinitionBuildThreadDeathTest, AThreadTheSystemCannotMakeEndsTheStartWithTheSystemsError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the limit leaves";
#endif
  // Room for the report, none for the thread's 8 MiB stack.
  auto withoutRoomForTheThread = [] {
    // Example: with 100 MiB in use the limit is 102 MiB, too little for an 8 MiB stack mapping.
    std::size_t limit = addressSpaceInUse() + 2 * 1024 * 1024;
    rlimit addressSpace{limit, limit};
    ::setrlimit(RLIMIT_AS, &addressSpace);
    runOnDefinitionBuildThread([] {});
  };
  // The report carries the system's error text and its number.
  EXPECT_DEATH(withoutRoomForTheThread(),
               "unable to create thread with 8MiB stack: .+ \\(os error [0-9]+\\)\n");
}

// The first argument names the test binary, and the list equals the raw command line split by
// Windows rules against the executable path.
TEST(ProcessArguments, AreTheProcessArgumentsProgramFirst) {
  ProcessArguments arguments = readProcessArguments();
  ASSERT_FALSE(arguments.arguments.empty());
  EXPECT_NE(arguments.arguments[0].find("startup_steps_test"), std::string::npos);
  EXPECT_EQ(splitWindowsCommandLine(processCommandLine(), runningExecutablePath()), arguments.arguments);
  EXPECT_NE(runningExecutablePath().find("startup_steps_test"), std::string::npos);
}

} // namespace
} // namespace palmora
