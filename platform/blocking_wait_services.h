#pragma once
// What the loop's thread keeps serving while it waits outside the loop for one answer (a
// browser's start-up step): the window system's connection, whose events cannot wait for the
// step to end. The browser's window appears during its start, and must be taken in before it
// is shown, or a window manager frames it first.

#include <poll.h>

#include <functional>

namespace palmora {

// Calling thread (the loop's): `serve` is called during that thread's waits whenever
// `descriptor` is readable, and once before each sleep (for what a library has read ahead).
// Returns an id for removeBlockingWaitService.
int addBlockingWaitService(int descriptor, std::function<void()> serve);
void removeBlockingWaitService(int id);

// poll() for a wait outside the loop: the calling thread's services are served meanwhile and a
// termination signal is handled at once. Returns as poll() does, for `descriptors` only.
int pollServingDuringWait(pollfd* descriptors, nfds_t count, int timeout);

} // namespace palmora
