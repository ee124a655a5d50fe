#pragma once
// Channel data waiting for the page's fetch, by web view and channel id; each entry is taken once.
// Stored data is a JSON text (a JSON value) or raw bytes (a JSON binary value).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace palmora {

class ChannelDataQueue {
public:
  void store(const std::string& webviewLabel, std::uint32_t id, nlohmann::json data) {
    std::lock_guard lock(lock_);
    entries_[{webviewLabel, id}] = std::move(data);
  }

  // Stores under the web view's next free id (ids still stored are skipped) and returns the id.
  std::uint32_t storeNext(const std::string& webviewLabel, nlohmann::json data) {
    std::lock_guard lock(lock_);
    std::uint32_t& next = nextIds_[webviewLabel];
    while (entries_.contains({webviewLabel, next}))
      ++next;
    const std::uint32_t id = next++;
    entries_[{webviewLabel, id}] = std::move(data);
    return id;
  }

  std::optional<nlohmann::json> take(const std::string& webviewLabel, std::uint32_t id) {
    std::lock_guard lock(lock_);
    auto entry = entries_.find({webviewLabel, id});
    if (entry == entries_.end())
      return std::nullopt;
    nlohmann::json data = std::move(entry->second);
    entries_.erase(entry);
    return data;
  }

private:
  std::mutex lock_;
  std::map<std::string, std::uint32_t> nextIds_;
  std::map<std::pair<std::string, std::uint32_t>, nlohmann::json> entries_;
};

} // namespace palmora
