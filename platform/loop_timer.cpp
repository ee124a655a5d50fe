#include "platform/loop_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/panic.h"

namespace palmora {

LoopTimer::LoopTimer(EventLoop& loop, std::chrono::milliseconds delay, std::function<void()> onExpiry)
    : loop_(loop), onExpiry_(std::move(onExpiry)) {
  descriptor_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (descriptor_ < 0)
    panic(std::string("failed to create a timer: ") + std::strerror(errno));
  // A zero expiry would disarm the timer: the shortest delay is one nanosecond.
  auto nanoseconds = std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count());
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  ::timerfd_settime(descriptor_, 0, &when, nullptr);
  loop_.watch(descriptor_, [this] { expire(); });
}

LoopTimer::~LoopTimer() {
  loop_.unwatch(descriptor_);
  ::close(descriptor_);
}

void LoopTimer::expire() {
  std::uint64_t count = 0;
  if (::read(descriptor_, &count, sizeof count) != sizeof count)
    return;
  loop_.unwatch(descriptor_);
  // The callback may destroy this timer: nothing of it is touched afterwards.
  std::function<void()> callback = std::move(onExpiry_);
  if (callback)
    callback();
}

} // namespace palmora
