#pragma once
// The bridge's message channel: reads a text a page posted into a bridge call and answers it by
// running scripts in the page.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/bridge_request.h"

namespace palmora {

class ChannelDataQueue;

// A posted text read as a call; the error's message is shown in the page's console.
struct BridgeMessage {
  BridgeRequest request; // without the page URL
  bool customProtocolIpcBlocked = false;
};
Result<BridgeMessage> parseBridgeMessage(std::string_view text);

// `pageUrl` is the URL of the document that posted `text`, as the web view read it.
void readBridgeMessage(const BridgeContext& context, const std::string& webviewLabel, const Url& pageUrl,
                       std::string_view text);

inline constexpr std::size_t kParseFormThreshold = 10240;  // longer object/array texts use parse form
inline constexpr std::size_t kParseFormLimit = 1073741822; // parse forms at least this long are not used

// The script that hands `jsonText` to the page callback `callback`; invalid JSON goes to `error`
// as the reader's message instead.
std::string replyScript(std::uint32_t callback, std::uint32_t error, const std::string& jsonText);

// The reply to a call that came over the message channel.
BridgeResponder messageResponder(std::shared_ptr<BridgeWebview> webview, ChannelDataQueue* channelData,
                                 bool customProtocolIpcBlocked);

} // namespace palmora
