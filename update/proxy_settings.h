#pragma once
// Which proxy an update request goes through, decided from the usual environment variables.
//
// Sources, each name first in upper case, then in lower case (an empty value counts as unset):
//   HTTPS_PROXY  for https URLs;
//   HTTP_PROXY   for http URLs, except that the upper-case HTTP_PROXY is ignored while
//                REQUEST_METHOD is set: under CGI a request's "Proxy" header arrives as
//                HTTP_PROXY and must not redirect our traffic;
//   ALL_PROXY    for either scheme when its own variable is unset;
//   NO_PROXY     comma-separated hosts that are reached directly: "*" for all, a domain
//                (matching itself and its subdomains, a leading "." or "*." allowed), an IP
//                address or an IP range in CIDR form.
// A proxy given without a scheme is an http proxy. The decision is ours: libcurl is told the
// result explicitly and never reads the environment itself.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace palmora {

class ProxySettings {
public:
  using Lookup = std::function<std::optional<std::string>(const char* name)>;

  // No proxies at all.
  ProxySettings() = default;

  static ProxySettings fromEnvironment();
  static ProxySettings fromVariables(const Lookup& lookup);

  // The proxy URL for a request to `host` (as written in a URL: lower case, IPv6 in
  // brackets) with `scheme` ("http" or "https"); none for a direct connection. A proxy value
  // that cannot be used is an error, so a bad setting never silently goes direct.
  Result<std::optional<std::string>> proxyFor(std::string_view scheme, std::string_view host) const;

  bool bypasses(std::string_view host) const;

  const std::string& httpProxy() const { return http_; }   // "" when none
  const std::string& httpsProxy() const { return https_; } // "" when none

private:
  std::string http_;
  std::string https_;
  bool bypassAll_ = false;
  std::vector<std::string> bypass_; // lower-case entries of NO_PROXY
};

} // namespace palmora
