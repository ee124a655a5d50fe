// A wait outside the event loop takes the termination signals as the loop does, and the
// handler's own waits leave them alone.

#include "platform/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace palmora {
namespace {

class TerminationSignalsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Only this thread takes part: the signals are raised at it and blocked in it.
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    ASSERT_EQ(::pipe(pipe_), 0);
  }
  void TearDown() override {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }

  sigset_t previous_{};
  int pipe_[2] = {-1, -1};
};

TEST_F(TerminationSignalsTest, AWaitOnAPipeHandsASignalToTheHandlerAtOnce) {
  EventLoop loop;
  std::vector<int> handled;
  TerminationSignals signals(loop, [&](int signal) { handled.push_back(signal); });
  ASSERT_GE(terminationSignalDescriptor(), 0);
  ::raise(SIGHUP);
  pollfd readable{pipe_[0], POLLIN, 0};
  const auto before = std::chrono::steady_clock::now();
  // The handler returns here, which a client's handler never does: the wait is interrupted.
  EXPECT_EQ(pollTakingTerminationSignals(&readable, 1, 10000), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(handled, std::vector<int>{SIGHUP});

  // What is ready besides is reported as ever.
  ASSERT_EQ(::write(pipe_[1], "x", 1), 1);
  ::raise(SIGINT);
  EXPECT_EQ(pollTakingTerminationSignals(&readable, 1, 10000), 1);
  EXPECT_TRUE(readable.revents & POLLIN);
  EXPECT_EQ(handled, (std::vector<int>{SIGHUP, SIGINT}));
}

TEST_F(TerminationSignalsTest, TheHandlersOwnWaitsAndOtherThreadsLeaveTheSignalsAlone) {
  EventLoop loop;
  std::vector<int> seenInHandler;
  TerminationSignals signals(loop, [&](int signal) {
    seenInHandler.push_back(terminationSignalDescriptor());
    // A second signal while the first is handled waits: this wait only times out.
    if (signal == SIGINT)
      ::raise(SIGTERM);
    pollfd readable{pipe_[0], POLLIN, 0};
    seenInHandler.push_back(pollTakingTerminationSignals(&readable, 1, 50));
  });
  ::raise(SIGINT);
  handleTerminationSignals();
  // Both signals were handled, one after the other, the second with the first finished.
  EXPECT_EQ(seenInHandler, (std::vector<int>{-1, 0, -1, 0}));

  int elsewhere = 0;
  std::thread other([&] { elsewhere = terminationSignalDescriptor(); });
  other.join();
  EXPECT_EQ(elsewhere, -1);
}

TEST(TerminationSignalsWithoutTaker, AWaitIsAPlainPoll) {
  EXPECT_EQ(terminationSignalDescriptor(), -1);
  EXPECT_EQ(pollTakingTerminationSignals(nullptr, 0, 0), 0);
}

} // namespace
} // namespace palmora
