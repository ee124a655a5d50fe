#include "platform/blocking_wait_services.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/termination_signals.h"

namespace palmora {
namespace {

struct Service {
  std::thread::id thread; // a wait serves only what its own thread registered
  int descriptor;
  std::function<void()> serve;
};

std::mutex lock;
std::map<int, Service> services;
int lastId = 0;

// The calling thread's services; copied, since a service may add or remove services.
std::vector<Service> ownServices() {
  std::lock_guard guard(lock);
  std::vector<Service> own;
  for (const auto& [id, service] : services) {
    if (service.thread == std::this_thread::get_id())
      own.push_back(service);
  }
  return own;
}

int remainingUntil(std::chrono::steady_clock::time_point deadline) {
  return static_cast<int>(std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
             .count()));
}

} // namespace

int addBlockingWaitService(int descriptor, std::function<void()> serve) {
  std::lock_guard guard(lock);
  services[++lastId] = Service{std::this_thread::get_id(), descriptor, std::move(serve)};
  return lastId;
}

void removeBlockingWaitService(int id) {
  std::lock_guard guard(lock);
  services.erase(id);
}

int pollServingDuringWait(pollfd* descriptors, nfds_t count, int timeout) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout, 0));
  for (;;) {
    std::vector<Service> own = ownServices();
    if (own.empty())
      return pollTakingTerminationSignals(descriptors, count, timeout < 0 ? -1 : remainingUntil(deadline));
    // What a library has already read ahead is not signalled on its descriptor.
    for (const Service& service : own)
      service.serve();
    std::vector<pollfd> watched(descriptors, descriptors + count);
    for (const Service& service : own)
      watched.push_back({service.descriptor, POLLIN, 0});
    const int left = timeout < 0 ? -1 : remainingUntil(deadline);
    const int ready = pollTakingTerminationSignals(watched.data(), watched.size(), left);
    if (ready <= 0)
      return ready;
    int answered = 0;
    for (nfds_t i = 0; i < count; ++i) {
      descriptors[i].revents = watched[i].revents;
      answered += descriptors[i].revents != 0 ? 1 : 0;
    }
    if (answered > 0)
      return answered;
    // Only services had something: they are served at the top of the next round.
    if (left == 0)
      return 0;
  }
}

} // namespace palmora
