/*
 * Stores type-erased shared objects under numeric ids, with every access behind one mutex.
 */
#pragma once
// Objects that command sets keep for pages, by resource id.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace palmora {

class ResourceTable {
public:
  std::uint32_t add(std::shared_ptr<void> resource) {
    std::lock_guard lock(lock_);
    // Ids count up from 1, one per call.
    std::uint32_t id = nextId_++;
    entries_[id] = std::move(resource);
    return id;
  }

  std::shared_ptr<void> get(std::uint32_t id) const {
    std::lock_guard lock(lock_);
    auto entry = entries_.find(id);
    // An unknown or cleared id yields null.
    return entry == entries_.end() ? nullptr : entry->second;
  }

  // Removes and releases every entry.
  void clear() {
    // The entries are swapped out under the lock and released only when `released` leaves scope,
    // after the lock is dropped.
    std::map<std::uint32_t, std::shared_ptr<void>> released;
    {
      std::lock_guard lock(lock_);
      released.swap(entries_);
    }
  }

  std::size_t size() const {
    std::lock_guard lock(lock_);
    return entries_.size();
  }

private:
  mutable std::mutex lock_;
  std::map<std::uint32_t, std::shared_ptr<void>> entries_;
  std::uint32_t nextId_ = 1;
};

} // namespace palmora
