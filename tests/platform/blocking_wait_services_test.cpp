// A wait of the loop's thread outside the loop keeps serving what registered for it: a service
// is called when its descriptor has something and the wait goes on until its own descriptor
// does; another thread's services are left to that thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/blocking_wait_services.h"

namespace palmora {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  void write() const { EXPECT_EQ(::write(ends[1], "x", 1), 1); }
  void drain() const {
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1), 1);
  }
  int ends[2] = {-1, -1};
};

TEST(BlockingWaitServices, AServiceIsServedDuringTheWaitWhichEndsWithItsOwnDescriptor) {
  Pipe answer;
  Pipe windowSystem;
  int served = 0;
  int readable = 0;
  const int id = addBlockingWaitService(windowSystem.ends[0], [&] {
    ++served;
    pollfd probe{windowSystem.ends[0], POLLIN, 0};
    if (::poll(&probe, 1, 0) == 1) {
      ++readable;
      windowSystem.drain();
    }
  });
  std::thread other([&] {
    windowSystem.write();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    answer.write();
  });
  pollfd own{answer.ends[0], POLLIN, 0};
  const int ready = pollServingDuringWait(&own, 1, 5000);
  other.join();
  removeBlockingWaitService(id);

  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(own.revents & POLLIN);
  EXPECT_EQ(readable, 1) << "the service was not called when its descriptor had something";
  EXPECT_GE(served, 2) << "the service is also called before each sleep";
}

TEST(BlockingWaitServices, AWaitEndsAtItsTimeAndServesOnlyItsOwnThreadsServices) {
  Pipe answer;
  Pipe elsewhere;
  elsewhere.write();
  int servedElsewhere = 0;
  int id = 0;
  std::thread registering([&] { id = addBlockingWaitService(elsewhere.ends[0], [&] { ++servedElsewhere; }); });
  registering.join();

  pollfd own{answer.ends[0], POLLIN, 0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pollServingDuringWait(&own, 1, 100), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(servedElsewhere, 0);
  removeBlockingWaitService(id);
}

} // namespace
} // namespace palmora
