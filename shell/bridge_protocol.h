#pragma once
// The bridge's "ipc" protocol: reads a page's POST into a bridge call and answers it, and answers
// preflight and malformed requests itself.

#include <string>
#include <string_view>

#include "shell/bridge_request.h"
#include "shell/local_content_protocol.h"

namespace palmora {

// The command text of a request URI: its path without the query and one leading "/",
// percent-decoded, invalid UTF-8 replaced.
std::string protocolCommandText(std::string_view uri);

// Answers through `respond` exactly once, or never when the call's key does not match.
void readProtocolRequest(const BridgeContext& context, const std::string& webviewLabel,
                         const LocalRequest& request, LocalResponder respond);

// The reply to a call that came over the protocol.
BridgeResponder protocolResponder(LocalResponder respond);

} // namespace palmora
