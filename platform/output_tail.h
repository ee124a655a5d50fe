#pragma once
// The last bytes a child process wrote to its output: a thread drains the pipe for as long as
// any holder of its writing end lives, so the child never blocks on a full pipe, and keeps only
// a bounded tail of what it read.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace palmora {

class OutputTail {
public:
  // Takes ownership of `readDescriptor`.
  OutputTail(int readDescriptor, std::size_t bound);
  ~OutputTail();
  OutputTail(const OutputTail&) = delete;
  OutputTail& operator=(const OutputTail&) = delete;

  // What has been read so far, at most `bound` bytes: the newest ones.
  std::string text() const;

  // Waits at most `timeout` until every writer has closed the pipe; then the tail is complete.
  bool waitForEnd(std::chrono::milliseconds timeout) const;

private:
  void drain();

  int descriptor_;
  int stopDescriptor_;
  std::size_t bound_;
  mutable std::mutex lock_;
  mutable std::condition_variable ended_;
  bool finished_ = false;
  std::string tail_;
  std::thread reader_;
};

// The last line of `output` that holds more than white space, without its line end; empty when
// there is none.
std::string lastLineOf(const std::string& output);

} // namespace palmora
