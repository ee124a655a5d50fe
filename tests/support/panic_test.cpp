#include "support/panic.h"
#include "support/result.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <new>
#include <thread>

namespace palmora {
namespace {

TEST(PanicDeathTest, ReportNamesThreadPositionAndMessage) {
  EXPECT_DEATH(
      {
        installPanicRuntime();
        panic("went wrong: 42");
      },
      "thread 'main' panicked at .*panic_test\\.cpp:[0-9]+:[0-9]+:\nwent wrong: 42\n");
}

TEST(PanicDeathTest, UnwrapReportsThePlaceThatExpectedAValue) {
  EXPECT_DEATH(
      {
        installPanicRuntime();
        Result<int>(makeError("no number here", "InvalidNumber")).unwrap();
      },
      "thread 'main' panicked at .*panic_test\\.cpp:[0-9]+:[0-9]+:\ncalled `Result::unwrap\\(\\)` on an "
      "`Err` "
      "value: InvalidNumber\n");
  EXPECT_DEATH(Result<void>(makeError("no kind")).unwrap(),
               "panicked at .*panic_test\\.cpp:[0-9]+:[0-9]+:\ncalled `Result::unwrap\\(\\)` on an `Err` "
               "value: no kind\n");
}

TEST(PanicDeathTest, ThreadsWithoutNameAreReportedAsUnnamed) {
  EXPECT_DEATH(std::thread([] { panic("from a worker"); }).join(),
               "thread '<unnamed>' panicked at .*\nfrom a worker\n");
}

TEST(PanicDeathTest, NamedThreadIsNamedInTheReport) {
  EXPECT_DEATH(std::thread([] {
                 prepareCurrentThread("generated shell context creation");
                 panic("inside");
               }).join(),
               "thread 'generated shell context creation' panicked at .*\ninside\n");
}

// Recursion the compiler cannot turn into a loop or prove endless.
volatile int unreachableDepth = -1;

int descend(int depth) {
  if (depth == unreachableDepth)
    return 0;
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return descend(depth + 1) + frame[0];
}

void* overflowOnSmallStack(void*) {
  prepareCurrentThread("deep worker");
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(descend(0)));
}

TEST(PanicDeathTest, StackOverflowIsReportedOnTheAlternateStack) {
  EXPECT_DEATH(
      {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_t thread;
        pthread_create(&thread, &attributes, overflowOnSmallStack, nullptr);
        pthread_join(thread, nullptr);
      },
      "thread 'deep worker' \\([0-9]+\\) has overflowed its stack\n");
}

TEST(PanicDeathTest, MainThreadOverflowIsReportedAsMain) {
  EXPECT_DEATH(
      {
        installPanicRuntime();
        (void)descend(0);
      },
      "thread 'main' \\([0-9]+\\) has overflowed its stack\n");
}

TEST(PanicDeathTest, FailedAllocationReportsTheSize) {
  volatile std::size_t huge = SIZE_MAX / 2;
  EXPECT_DEATH((void)::operator new(huge), "memory allocation of 9223372036854775807 bytes failed\n");
}

TEST(Panic, NamesAreKeptWhole) {
  std::thread([] {
    EXPECT_EQ(currentThreadName(), "");
    prepareCurrentThread("generated shell context creation");
    EXPECT_EQ(currentThreadName(), "generated shell context creation");
  }).join();
}

} // namespace
} // namespace palmora
