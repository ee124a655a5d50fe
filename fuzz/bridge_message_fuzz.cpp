// Bridge calls posted to the web view's message channel, read and handled by the shell's
// pipeline. Input: the sender's URL, a line feed, the message text.

#include <string>

#include "fuzz/bridge_context.h"
#include "fuzz/fuzz_input.h"
#include "shell/bridge_message.h"
#include "support/url.h"

using namespace palmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::splitInput(fuzz::asText(data, size), '\n', 2);
  Result<BridgeMessage> message = parseBridgeMessage(parts[1]);
  if (message) {
    // What was read writes back into a message that reads the same.
    const BridgeRequest& request = message->request;
    nlohmann::json headers = nlohmann::json::object();
    for (const HttpHeader& header : request.headers)
      headers[header.name] = header.value;
    const nlohmann::json again = {
        {"cmd", request.command},
        {"callback", request.callback},
        {"error", request.error},
        {"payload", request.body},
        {"options", {{"headers", headers}, {"customProtocolIpcBlocked", message->customProtocolIpcBlocked}}},
        {"__SHELL_INVOKE_KEY__", request.key}};
    Result<BridgeMessage> reread = parseBridgeMessage(jsonText(again));
    fuzz::expect(bool(reread), "a message written from what was read is read again");
    // Compared as written: a number too large for a double reads as infinity and writes as null.
    fuzz::expect(reread->request.command == request.command &&
                     jsonText(reread->request.body) == jsonText(request.body) &&
                     reread->request.key == request.key && reread->request.headers.size() == headers.size(),
                 "a message written from what was read reads the same");
  }
  // The engine drops messages whose sender is no URL before they reach the bridge.
  Result<Url> sender = Url::parse(parts[0]);
  if (sender)
    readBridgeMessage(fuzz::bridgeFixture().context, "main", *sender, parts[1]);
  return 0;
}
