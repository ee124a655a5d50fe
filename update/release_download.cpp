/*
 * Fetches the offered release into memory. It copies the offer's headers and adds an octet-stream
 * Accept unless one is present. It then builds a client from the offer's certificate settings and
 * any configureClient hook, and sends one request capped at limit bytes.
 */
#include "update/release_download.h"

#include <optional>
#include <string>

#include "update/http_client.h"

namespace palmora {

Result<std::vector<std::uint8_t>> downloadPayload(const UpdateOffer& offer, std::uint64_t limit) {
  HttpHeaders headers = offer.headers;
  if (!hasHeader(headers, "Accept"))
    headers.push_back({"Accept", "application/octet-stream"});

  HttpClientSettings settings{
      offer.settings.dangerousAcceptInvalidCerts, offer.settings.dangerousAcceptInvalidHostnames, {}};
  if (offer.configureClient)
    offer.configureClient(settings);
  Result<HttpClient> client = HttpClient::build(settings);
  if (!client)
    return client.error();

  std::vector<std::uint8_t> payload;
  // The buffer grows with what arrives, up to the bound, which a larger Content-Length fails
  // before anything is read.
  HttpResponseSink sink{[](const HttpResponseHead& head) { return head.status >= 200 && head.status <= 299; },
                        [&](std::span<const std::uint8_t> chunk) {
                          payload.insert(payload.end(), chunk.begin(), chunk.end());
                          return true;
                        }};
  Result<HttpResponseHead> head =
      client->send(HttpRequest{offer.downloadUrl.href(), std::move(headers), limit}, sink);
  if (!head)
    return head.error();
  if (head->status < 200 || head->status > 299) {
    const std::string reason(canonicalReasonPhrase(head->status).value_or("<unknown status code>"));
    return makeError("Download request failed with status: " + std::to_string(head->status) + " " + reason,
                     "Network");
  }
  return payload;
}

} // namespace palmora
