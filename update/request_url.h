#pragma once
// An absolute http(s) URL taken apart the way one update request needs it.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace palmora {

struct RequestUrl {
  std::string href;   // the URL to request, without user name and password
  std::string scheme; // "http" or "https"
  std::string host;   // as written in URLs: lower case, IPv6 in brackets
  std::string origin; // scheme://host:port, to tell when a redirect leaves the server
  // "Basic " + Base64 of user ":" password, both percent-decoded, when the URL carried
  // credentials that decode to UTF-8 text.
  std::optional<std::string> authorization;
};

// Fails (kind "Url") for text that is no http or https URL, on its own or, with a `base`,
// resolved against that (as a redirect's Location is).
Result<RequestUrl> parseRequestUrl(std::string_view url, std::string_view base = {});

// The Basic authorization value for a percent-encoded user name and password as a URL
// holds them; none when either does not decode to UTF-8 text.
std::optional<std::string> basicAuthorizationFromUrl(std::string_view username, std::string_view password);

} // namespace palmora
