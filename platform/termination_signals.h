#pragma once
// The signals that ask the client to end (SIGTERM, SIGINT, SIGHUP), taken by the event loop
// so the client can end in order: they are blocked in every thread and read through a signalfd.
// A wait of the loop's thread that keeps it from the loop for longer than a moment watches them
// too, so they end the client wherever it waits.

#include <poll.h>

#include <functional>

#include "platform/event_loop.h"

namespace palmora {

// Blocks the signals in the calling thread and every thread it starts afterwards. Call first
// thing in main, before any thread exists.
void blockTerminationSignals();

// In a child process between fork and exec: gives the program the signal mask and handlers of
// a freshly started process.
void restoreSignalsForChild();

// Ends the process as the signal's default action would, after the client has ended in order.
[[noreturn]] void endBySignal(int signal);

// Loop thread: calls `onSignal` with the signal's number each time one arrives, for the life of
// this object; at most one exists at a time.
class TerminationSignals {
public:
  TerminationSignals(EventLoop& loop, std::function<void(int)> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
  friend int terminationSignalDescriptor();
  friend void handleTerminationSignals();
  void handlePending();

  EventLoop& loop_;
  int descriptor_ = -1;
  bool handling_ = false;
  std::function<void(int)> onSignal_;
};

// For a wait outside the loop: the descriptor that is readable while a termination signal waits
// to be handled. -1 when there is nothing to watch: off the loop's thread, while no
// TerminationSignals object exists, or while a signal is being handled (the client is ending).
int terminationSignalDescriptor();

// Hands the signals that came to the TerminationSignals object's handler, which normally ends
// the process.
void handleTerminationSignals();

// poll() for a wait outside the loop: a termination signal that comes meanwhile is handled at
// once. Should the handler return, the call fails with EINTR, as an interrupted poll() does.
int pollTakingTerminationSignals(pollfd* descriptors, nfds_t count, int timeout);

} // namespace palmora
