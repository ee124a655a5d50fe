/*
 * Delivers channel messages by running the page callback through the shell internals object's
 * runCallback. Small data is written into the script itself; larger data is stored in the
 * ChannelDataQueue, and the script fetches it back with the channel-data command and then runs the
 * callback with the response. Page channels number their messages from a counter shared by every
 * copy of the channel.
 */
#include "shell/channel_messages.h"

#include "shell/channel_data_queue.h"

namespace palmora {
namespace {

const std::string kInternals = "window['__SHELL_INTERNALS__']";

std::string runCallbackScript(std::uint32_t id, const std::string& argument) {
  return kInternals + ".runCallback(" + std::to_string(id) + ", " + argument + ")";
}

// A page channel's message carries its index beside it.
std::string messageArgument(const BridgeChannel& channel, const std::string& message, std::uint32_t index) {
  if (channel.kind == BridgeChannel::Kind::Callback)
    return message;
  return "{ message: " + message + ", index: " + std::to_string(index) + " }";
}

} // namespace

std::string byteArrayJson(const nlohmann::json::binary_t& bytes) {
  std::string values = "[";
  for (std::uint8_t byte : bytes) {
    // Only the first value lacks a comma, and no bytes give "[]".
    if (values.size() > 1)
      values += ',';
    values += std::to_string(byte);
  }
  return values + "]";
}

std::string arrayBufferExpression(const nlohmann::json::binary_t& bytes) {
  return "new Uint8Array(" + byteArrayJson(bytes) + ").buffer";
}

Result<void> sendChannelMessage(ChannelDataQueue& queue, const BridgeChannel& channel,
                                const nlohmann::json& data) {
  std::uint32_t index = 0;
  // fetch_add returns the old value, so messages are indexed 0, 1, 2 in the order they are sent.
  if (channel.kind == BridgeChannel::Kind::Page)
    index = channel.counter->fetch_add(1);

  std::string script;
  // 1023 bytes go inline and 1024 are stored; a JSON text of up to 8191 characters goes inline and
  // is only built when the data is not binary.
  if (data.is_binary() && data.get_binary().size() < kInlineBytesLimit) {
    script = runCallbackScript(channel.id,
                               messageArgument(channel, arrayBufferExpression(data.get_binary()), index));
  } else if (std::string text = data.is_binary() ? std::string() : jsonText(data);
             !data.is_binary() && text.size() <= kInlineJsonTextLimit) {
    script = runCallbackScript(channel.id, messageArgument(channel, text, index));
  } else {
    const std::uint32_t dataId = queue.storeNext(channel.webview->label(), data);
    script = kInternals +
             ".invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': '" +
             std::to_string(dataId) + "' } }).then((response) => " +
             runCallbackScript(channel.id, messageArgument(channel, "response", index)) +
             ").catch((failure) => console.error(failure))";
  }
  return channel.webview->runScript(script);
}

Result<void> sendChannelEnd(const BridgeChannel& channel) {
  // After three page-channel messages the counter reads 3, and that is the index the end notice
  // carries.
  return channel.webview->runScript(
      runCallbackScript(channel.id, "{ end: true, index: " + std::to_string(channel.counter->load()) + " }"));
}

} // namespace palmora
