#pragma once
// The one pipeline every bridge call goes through, whichever transport brought it: origin
// classification, key comparison, grant and dispatch, then the transport's responder.

#include <memory>

#include "shell/bridge_request.h"

namespace palmora {

// Leads to exactly one responder call (possibly after returning), or to none when the key does not
// match: then one line goes to the context's error stream and the call is dropped.
void handleBridgeRequest(const BridgeContext& context, const std::shared_ptr<BridgeWebview>& webview,
                         BridgeRequest request, BridgeResponder responder);

// The line written for a dropped call. The expected key is a secret of this process and is not
// written; the received text is written with control characters escaped, so it stays one line.
std::string wrongInvokeKeyLine(std::string_view received);

} // namespace palmora
