#pragma once
// The signals that ask the client to end (SIGTERM, SIGINT, SIGHUP), taken by the event loop
// so the client can end in order: they are blocked in every thread and read through a signalfd.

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
// this object.
class TerminationSignals {
public:
  TerminationSignals(EventLoop& loop, std::function<void(int)> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
  EventLoop& loop_;
  int descriptor_ = -1;
  std::function<void(int)> onSignal_;
};

} // namespace palmora
