/*
 * Reads the body and headers of a held request from its JSON description, skipping parts of the
 * wrong shape instead of failing. It also screens header values before they are sent.
 */
#include "platform/intercepted_request.h"

#include "support/base64.h"

namespace palmora {

using Json = nlohmann::json;

bool isSendableHeaderValue(const std::string& value) {
  for (unsigned char c : value) {
    // Tab is the only control byte allowed; bytes above 0x7E, which include every non-ASCII UTF-8
    // byte, are refused.
    if (c != '\t' && (c < 0x20 || c > 0x7E))
      return false;
  }
  return true;
}

std::vector<std::uint8_t> requestBody(const Json& request) {
  std::vector<std::uint8_t> body;
  auto entries = request.find("postDataEntries");
  if (entries == request.end() || !entries->is_array())
    return body;
  for (const Json& entry : *entries) {
    if (!entry.is_object() || !entry.contains("bytes") || !entry["bytes"].is_string())
      continue;
    Result<std::vector<std::uint8_t>> bytes = decodeBase64(entry["bytes"].get<std::string>());
    // A part whose base64 does not decode is skipped, and the remaining parts are still joined in
    // order.
    if (bytes)
      body.insert(body.end(), bytes->begin(), bytes->end());
  }
  return body;
}

std::vector<HttpHeader> requestHeaders(const Json& request) {
  std::vector<HttpHeader> headers;
  auto found = request.find("headers");
  if (found == request.end() || !found->is_object())
    return headers;
  for (const auto& [name, value] : found->items()) {
    // Values that are not strings, such as numbers, are dropped rather than converted.
    if (value.is_string())
      headers.push_back({name, value.get<std::string>()});
  }
  return headers;
}

} // namespace palmora
