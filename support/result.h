#pragma once
// Errors cross layers as values: a Result holds either a value or an Error whose
// message is the exact text shown to whoever receives it.

#include <source_location>
#include <string>
#include <utility>
#include <variant>

namespace palmora {

struct Error {
  std::string message;  // exact display text
  std::string kind{};   // stable name of the error's kind, for callers that branch on it

  friend bool operator==(const Error&, const Error&) = default;
};

// Reports the error as a panic at `where`, the place that expected a value.
[[noreturn]] void panicOnError(const Error& error, std::source_location where);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The value, or a panic naming the error: for results that cannot fail in this build.
  T unwrap(std::source_location where = std::source_location::current()) && {
    if (!ok()) panicOnError(error(), where);
    return std::get<0>(std::move(state_));
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  void unwrap(std::source_location where = std::source_location::current()) const {
    if (failed_) panicOnError(error_, where);
  }

 private:
  Error error_{};
  bool failed_ = false;
};

inline Error makeError(std::string message, std::string kind = {}) {
  return Error{std::move(message), std::move(kind)};
}

}  // namespace palmora
