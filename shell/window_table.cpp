/*
 * Holds window entries in an ordered map guarded by one mutex that each method takes; results are
 * copies or ids, so no caller keeps a reference into the map past the lock.
 */
#include "shell/window_table.h"

namespace palmora {

void WindowTable::insert(NativeWindowId id, WindowEntry entry) {
  std::lock_guard lock(lock_);
  // Replaces any entry already stored under the id.
  entries_[id] = std::move(entry);
}

std::optional<WindowEntry> WindowTable::find(NativeWindowId id) const {
  std::lock_guard lock(lock_);
  auto entry = entries_.find(id);
  if (entry == entries_.end())
    return std::nullopt;
  return entry->second;
}

std::optional<NativeWindowId> WindowTable::idOf(const std::string& label) const {
  std::lock_guard lock(lock_);
  for (const auto& [id, entry] : entries_) {
    // Scans in id order, so with duplicate labels the smallest id wins.
    if (entry.label == label)
      return id;
  }
  return std::nullopt;
}

bool WindowTable::markReleased(NativeWindowId id) {
  std::lock_guard lock(lock_);
  auto entry = entries_.find(id);
  if (entry == entries_.end())
    return false;
  // The entry itself stays until remove.
  entry->second.hasNativeWindow = false;
  return true;
}

bool WindowTable::remove(NativeWindowId id) {
  std::lock_guard lock(lock_);
  return entries_.erase(id) > 0;
}

bool WindowTable::empty() const {
  std::lock_guard lock(lock_);
  return entries_.empty();
}

std::map<NativeWindowId, WindowEntry> WindowTable::snapshot() const {
  std::lock_guard lock(lock_);
  return entries_;
}

} // namespace palmora
