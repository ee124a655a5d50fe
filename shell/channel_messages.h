#pragma once
// Data the shell sends to a page callback outside a reply: inline in a script while it is small,
// else stored for the page's channel-data fetch.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "shell/bridge_request.h"

namespace palmora {

class ChannelDataQueue;

inline constexpr std::size_t kInlineBytesLimit = 1024;    // raw bytes below this go inline
inline constexpr std::size_t kInlineJsonTextLimit = 8191; // JSON texts up to this go inline

struct BridgeChannel {
  enum class Kind {
    Page,     // made for a command's channel argument: messages carry an index, the end is announced
    Callback, // made for one reply
  };
  Kind kind = Kind::Callback;
  std::uint32_t id = 0; // the page callback that receives the messages
  std::shared_ptr<BridgeWebview> webview;
  std::shared_ptr<std::atomic<std::uint32_t>> counter = std::make_shared<std::atomic<std::uint32_t>>(0);
};

// Sends one message: `data` is a JSON value, or raw bytes as a JSON binary value. Fails when the
// script that delivers it cannot be run.
Result<void> sendChannelMessage(ChannelDataQueue& queue, const BridgeChannel& channel,
                                const nlohmann::json& data);

// Tells the page that a page channel has ended.
Result<void> sendChannelEnd(const BridgeChannel& channel);

// The bytes as a JSON array of their decimal values: "[1,2,3]".
std::string byteArrayJson(const nlohmann::json::binary_t& bytes);

// "new Uint8Array([..]).buffer": the bytes as a page ArrayBuffer.
std::string arrayBufferExpression(const nlohmann::json::binary_t& bytes);

} // namespace palmora
