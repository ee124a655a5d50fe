#pragma once
// The local content protocol: answers every request for the local origin
// (http://shell.localhost, handed over as shell://localhost/...) from the embedded asset
// table. Any method gets the same answer; the request's headers and body are not read.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definition/app_definition.h"
#include "shell/content_security_policy.h"
#include "support/http_header.h"

namespace palmora {

struct LocalRequest {
  std::string method = "GET";
  std::string uri; // in the form shell://localhost/<path>[?query][#fragment]
  std::vector<HttpHeader> headers;
  std::vector<std::uint8_t> body;
};

struct LocalResponse {
  int status = 200;
  std::vector<HttpHeader> headers; // in the order they are sent
  std::vector<std::uint8_t> body;

  // The value of the first header of that name (names compared ignoring ASCII case).
  std::optional<std::string_view> header(std::string_view name) const;
};

// Receives the one response to a request, possibly on another thread.
using LocalResponder = std::function<void(LocalResponse)>;

// A web view's chance to change a finished response before it is sent (the 500 answer to a
// failed request is sent as it is).
using LocalResponseHook = std::function<void(const LocalRequest&, LocalResponse&)>;

// What one web view's handler holds: its window origin, a shared reference to the definition
// (page security settings and asset table; never changed) and its optional response hook.
struct LocalContentHandler {
  std::string windowOrigin;
  std::shared_ptr<const AppDefinition> definition;
  LocalResponseHook responseHook;
  NonceSource nextNonce = systemRandomU64;
};

// The protocol handler: returns at once; the response is produced on the async runtime and
// handed to `responder` exactly once from there.
void serveLocalAsset(const LocalContentHandler& handler, LocalRequest request, LocalResponder responder);

// The whole answer to one request, produced on the calling thread.
LocalResponse answerLocalRequest(const LocalContentHandler& handler, const LocalRequest& request);

} // namespace palmora
