#pragma once
// Shared state objects of the shell, one per type, registered once and never replaced.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace palmora {

class SharedStateTable {
public:
  // Registers `value` under its type; false (and nothing changes) when that type is present.
  template <class T> bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(lock_);
    return entries_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T> std::shared_ptr<T> get() const {
    std::lock_guard lock(lock_);
    auto entry = entries_.find(std::type_index(typeid(T)));
    return entry == entries_.end() ? nullptr : std::static_pointer_cast<T>(entry->second);
  }

  std::size_t size() const {
    std::lock_guard lock(lock_);
    return entries_.size();
  }

private:
  mutable std::mutex lock_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

} // namespace palmora
