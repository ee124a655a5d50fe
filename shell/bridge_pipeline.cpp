/*
 * Sends every bridge call down one path. The page's origin is classified and the received key is
 * compared with the process key. A matching call becomes a command that goes to grant checking and
 * dispatch, whose outcome reaches the transport's responder.
 */
#include "shell/bridge_pipeline.h"

#include <cstdio>

#include "shell/command_dispatch.h"
#include "shell/origin_classification.h"

namespace palmora {
namespace {

// Compares every byte whatever the first difference, so the time taken tells nothing of the key.
bool sameKey(std::string_view expected, std::string_view received) {
  // A size difference alone marks a mismatch. A shorter received key is padded with zero bytes, so
  // comparing expected "abc" with "ab" still walks three bytes.
  unsigned char difference = expected.size() == received.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char other = i < received.size() ? received[i] : '\0';
    difference |= static_cast<unsigned char>(expected[i] ^ other);
  }
  return difference == 0;
}

} // namespace

std::string wrongInvokeKeyLine(std::string_view received) {
  std::string line = "__SHELL_INVOKE_KEY__ expected the invoke key of this process but received ";
  for (char c : received) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes and DEL become \x escapes, so a received newline is written as \x0a; bytes
    // from 0x80 up are copied as they are.
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line + "\n";
}

void handleBridgeRequest(const BridgeContext& context, const std::shared_ptr<BridgeWebview>& webview,
                         BridgeRequest request, BridgeResponder responder) {
  const OriginKind origin = classifyOrigin(request.pageUrl, webview->useHttpsScheme());
  if (!sameKey(context.invokeKey, request.key)) {
    if (context.errors)
      *context.errors << wrongInvokeKeyLine(request.key) << std::flush;
    return;
  }

  BridgeCommand call{request.command, std::move(request.body), origin,
                     request.pageUrl, webview->windowLabel(),  webview->label()};
  for (HttpHeader& header : request.headers)
    call.headers.emplace_back(std::move(header.name), std::move(header.value));

  // The completion keeps its own copies of the command and callback ids, because the request's
  // body and headers have been moved into the call.
  checkAndDispatch(*context.grant, *context.plugins, *context.app, call,
                   [responder = std::move(responder), command = request.command, callback = request.callback,
                    error = request.error](Result<nlohmann::json> outcome) {
                     responder(command, std::move(outcome), callback, error);
                   });
}

} // namespace palmora
