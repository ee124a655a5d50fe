/*
 * A reader thread, started in the constructor, polls the pipe together with an eventfd. It appends
 * each chunk to tail_ under lock_ and trims the front, so at most bound_ bytes stay. When the pipe
 * ends, a read fails or the eventfd is signalled, it sets finished_ and wakes ended_, which
 * waitForEnd waits on. The destructor signals the eventfd before joining, so that while the
 * eventfd exists the join does not wait for every writer to close the pipe.
 */
#include "platform/output_tail.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace palmora {

OutputTail::OutputTail(int readDescriptor, std::size_t bound)
    : descriptor_(readDescriptor), stopDescriptor_(::eventfd(0, EFD_CLOEXEC)), bound_(bound) {
  reader_ = std::thread([this] { drain(); });
}

OutputTail::~OutputTail() {
  // Children of the process may keep the pipe open long after it ended: the reader is told to
  // stop instead of waiting for them.
  std::uint64_t one = 1;
  if (stopDescriptor_ >= 0)
    (void)::write(stopDescriptor_, &one, sizeof one);
  reader_.join();
  ::close(descriptor_);
  if (stopDescriptor_ >= 0)
    ::close(stopDescriptor_);
}

void OutputTail::drain() {
  char chunk[4096];
  for (;;) {
    pollfd descriptors[2] = {{descriptor_, POLLIN, 0}, {stopDescriptor_, POLLIN, 0}};
    // If the eventfd could not be created, only the pipe is polled, so the thread then ends only
    // at end of file or on an error.
    int ready = ::poll(descriptors, stopDescriptor_ >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0 || (descriptors[1].revents & POLLIN) != 0)
      break;
    ssize_t n = ::read(descriptor_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    std::lock_guard guard(lock_);
    tail_.append(chunk, static_cast<std::size_t>(n));
    // Trimming happens at the front: with a bound of 4096 and 5000 bytes held, the first 904 are
    // erased, keeping the newest bytes.
    if (tail_.size() > bound_)
      tail_.erase(0, tail_.size() - bound_);
  }
  std::lock_guard guard(lock_);
  finished_ = true;
  ended_.notify_all();
}

std::string OutputTail::text() const {
  std::lock_guard guard(lock_);
  return tail_;
}

bool OutputTail::waitForEnd(std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  return ended_.wait_for(guard, timeout, [this] { return finished_; });
}

std::string lastLineOf(const std::string& output) {
  std::size_t end = output.size();
  // Walks the lines from the end. For "a\nb\n  \n" it skips the empty piece after the last newline
  // and then the blank "  ", and returns "b".
  while (end > 0) {
    std::size_t start = output.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos)
      return line;
    end = start == 0 ? 0 : start - 1;
  }
  return {};
}

} // namespace palmora
