#include "update/request_url.h"

#include "support/base64.h"
#include "support/percent_encoding.h"
#include "support/url.h"
#include "support/utf8.h"

namespace palmora {

std::optional<std::string> basicAuthorizationFromUrl(std::string_view username, std::string_view password) {
  const std::string user = percentDecode(username);
  const std::string secret = percentDecode(password);
  if (!isValidUtf8(user) || !isValidUtf8(secret))
    return std::nullopt;
  return "Basic " + encodeBase64(user + ":" + secret);
}

Result<RequestUrl> parseRequestUrl(std::string_view text, std::string_view base) {
  auto parsed = base.empty() ? Url::parse(text) : Url::parse(text, base);
  if (!parsed)
    return makeError("invalid request URL: " + parsed.error().message, "Url");
  const Url& url = *parsed;
  if (url.scheme() != "http" && url.scheme() != "https") {
    return makeError("invalid request URL: the scheme must be http or https", "Url");
  }
  RequestUrl request;
  request.scheme = url.scheme();
  request.host = url.hostname();
  const auto port = url.port() ? url.port() : url.defaultPort();
  request.origin = request.scheme + "://" + request.host + ":" + std::to_string(port.value_or(0));
  // Credentials never travel inside the URL: a request line carries no user info, and
  // libcurl must not turn them into an Authorization header of its own. The fragment is
  // never sent either.
  request.href = request.scheme + "://" + url.host() + url.pathname() + url.search();
  if (!url.username().empty() || !url.password().empty()) {
    request.authorization = basicAuthorizationFromUrl(url.username(), url.password());
  }
  return request;
}

} // namespace palmora
