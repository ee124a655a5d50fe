#include "support/panic.h"
#include "support/result.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace palmora {
namespace {

TEST(PanicDeathTest, ReportNamesThreadPositionAndMessage) {
  EXPECT_DEATH(
      {
        installPanicRuntime();
        panic("went wrong: 42");
      },
      "thread 'main' panicked at tests/support/panic_test\\.cpp:[0-9]+:[0-9]+:\nwent wrong: 42\n");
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

TEST(PanicDeathTest, ASentSegmentationSignalStillEndsTheProcess) {
  // Only a real fault repeats itself when the handler returns.
  EXPECT_EXIT(
      {
        installPanicRuntime();
        ::raise(SIGSEGV);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGSEGV), "^$");
}

TEST(PanicDeathTest, FailedAllocationReportsTheSizeInEveryThrowingForm) {
  static volatile std::size_t huge = SIZE_MAX / 2;
  const std::string report = "memory allocation of 9223372036854775807 bytes failed\n";
  EXPECT_DEATH((void)::operator new(huge), report);
  EXPECT_DEATH((void)::operator new[](huge), report);
  EXPECT_DEATH((void)::operator new (huge, std::align_val_t{64}), report);
  EXPECT_DEATH((void)::operator new[](huge, std::align_val_t{64}), report);
}

TEST(Allocation, NothrowFormsAnswerNullInsteadOfEndingTheProcess) {
  volatile std::size_t huge = SIZE_MAX / 2;
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](huge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new (huge, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](huge, std::align_val_t{64}, std::nothrow), nullptr);
}

// Over-aligned objects, arrays and nothrow allocations come back through their own delete forms.
struct alignas(256) Wide {
  unsigned char bytes[256];
};

TEST(Allocation, EveryFormGivesUsableMemoryThatItsDeleteTakesBack) {
  Wide* wide = new Wide{};
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 256, 0u);
  delete wide;
  Wide* wides = new Wide[3]{};
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wides) % 256, 0u);
  delete[] wides;
  int* numbers = new (std::nothrow) int[4]{1, 2, 3, 4};
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers[3], 4);
  delete[] numbers;
  int* number = new (std::nothrow) int(5);
  ASSERT_NE(number, nullptr);
  delete number;
  void* empty = ::operator new(0);
  EXPECT_NE(empty, nullptr);
  ::operator delete(empty);
}

// Reads the thread's alternate signal stack when the thread ends, after the runtime's own clean-up
// (thread-local objects end in the reverse order of their making).
struct AlternateStackAtThreadEnd {
  stack_t* seen = nullptr;
  ~AlternateStackAtThreadEnd() {
    stack_t none{};
    none.ss_flags = SS_DISABLE; // the test's stack is about to go away
    ::sigaltstack(&none, seen);
  }
};

TEST(Panic, AnEndingThreadGetsItsEarlierAlternateStackBack) {
  std::vector<char> earlier(64 * 1024);
  stack_t seenAtEnd{};
  std::thread([&] {
    stack_t own{};
    own.ss_sp = earlier.data();
    own.ss_size = earlier.size();
    ASSERT_EQ(::sigaltstack(&own, nullptr), 0);
    thread_local AlternateStackAtThreadEnd probe;
    probe.seen = &seenAtEnd;
    prepareCurrentThread("short-lived");
    stack_t during{};
    ::sigaltstack(nullptr, &during);
    EXPECT_NE(during.ss_sp, earlier.data());
  }).join();
  EXPECT_EQ(seenAtEnd.ss_sp, earlier.data());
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
