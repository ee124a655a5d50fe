#pragma once
// Channel data waiting for the page's fetch, by web view and channel id; each entry is taken once.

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
  std::map<std::pair<std::string, std::uint32_t>, nlohmann::json> entries_;
};

} // namespace palmora
