#pragma once
// A reply channel that holds at most one answer, looked at once without waiting.

#include <memory>
#include <mutex>
#include <optional>

namespace palmora {

template <class T> class OneShot {
public:
  // The first answer counts; later ones are dropped.
  void send(T value) {
    std::lock_guard lock(lock_);
    if (!value_)
      value_ = std::move(value);
  }

  std::optional<T> tryTake() {
    std::lock_guard lock(lock_);
    std::optional<T> value = std::move(value_);
    value_.reset();
    return value;
  }

private:
  std::mutex lock_;
  std::optional<T> value_;
};

} // namespace palmora
