/*
 * blockTerminationSignals blocks SIGTERM, SIGINT and SIGHUP, so that a TerminationSignals object
 * can read them from a signalfd watched by the event loop and pass each number to its callback.
 * The object registers itself in the atomic taker. Through taker, terminationSignalDescriptor,
 * handleTerminationSignals and pollTakingTerminationSignals let waits on the loop's thread outside
 * the loop notice the signals too. handling_ keeps those waits from reentering the handler while
 * it runs.
 */
#include "platform/termination_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/panic.h"

namespace palmora {
namespace {

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&set, signal);
  return set;
}

// The one object taking the signals, for the waits outside the loop.
std::atomic<TerminationSignals*> taker{nullptr};

} // namespace

void blockTerminationSignals() {
  sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void restoreSignalsForChild() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
    ::signal(signal, SIG_DFL);
}

void endBySignal(int signal) {
  // Flushes output and restores the default action, then raises the signal. Being blocked, the
  // signal stays pending until the unblock below delivers it, which normally ends the process. If
  // delivery does not end it, _Exit with 128 plus the signal number ends it.
  std::fflush(nullptr);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::_Exit(128 + signal);
}

TerminationSignals::TerminationSignals(EventLoop& loop, std::function<void(int)> onSignal)
    : loop_(loop), onSignal_(std::move(onSignal)) {
  sigset_t set = terminationSignals();
  descriptor_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (descriptor_ < 0)
    panic(std::string("failed to take the termination signals: ") + std::strerror(errno));
  loop_.watch(descriptor_, [this] { handlePending(); });
  taker = this;
}

TerminationSignals::~TerminationSignals() {
  TerminationSignals* self = this;
  // Clears taker only while it still points at this object, so a newer object stays registered.
  taker.compare_exchange_strong(self, nullptr);
  loop_.unwatch(descriptor_);
  ::close(descriptor_);
}

void TerminationSignals::handlePending() {
  // The handler's own waits leave the signals alone: the client is ending already.
  handling_ = true;
  signalfd_siginfo info{};
  // The descriptor is non-blocking, so this loop reads every pending signal and stops once none
  // remain.
  while (::read(descriptor_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    onSignal_(static_cast<int>(info.ssi_signo));
  handling_ = false;
}

int terminationSignalDescriptor() {
  TerminationSignals* signals = taker.load();
  if (!signals || !signals->loop_.onLoopThread() || signals->handling_)
    return -1;
  return signals->descriptor_;
}

void handleTerminationSignals() {
  if (terminationSignalDescriptor() >= 0)
    taker.load()->handlePending();
}

int pollTakingTerminationSignals(pollfd* descriptors, nfds_t count, int timeout) {
  const int signals = terminationSignalDescriptor();
  if (signals < 0)
    return ::poll(descriptors, count, timeout);
  // The signalfd is appended after the caller's descriptors, and only the caller's revents are
  // copied back.
  std::vector<pollfd> watched(descriptors, descriptors + count);
  watched.push_back({signals, POLLIN, 0});
  int ready = ::poll(watched.data(), watched.size(), timeout);
  if (ready <= 0)
    return ready;
  for (nfds_t i = 0; i < count; ++i)
    descriptors[i].revents = watched[i].revents;
  if (watched.back().revents == 0)
    return ready;
  handleTerminationSignals();
  // With one caller descriptor and the signal both ready, 2 becomes 1. If the signal was the only
  // one ready and the handler returns, the call reports EINTR.
  if (--ready == 0) {
    errno = EINTR;
    return -1;
  }
  return ready;
}

} // namespace palmora
