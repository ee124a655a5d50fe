/*
 * Resolves which proxy a request goes through. fromVariables reads the variables once through a
 * lookup, keeping the http and https proxy strings and the lower-cased NO_PROXY entries. proxyFor
 * picks the string for a scheme, applies bypasses, and completes or checks the proxy's scheme.
 * bypasses compares an IP-literal host against address and CIDR entries bit by bit, and any other
 * host against domain entries by label suffix.
 */
#include "update/proxy_settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "support/ascii.h"
#include "support/blank_trim.h"

namespace palmora {
namespace {

// Blanks are trimmed before the emptiness test, so "  " counts as unset; the trimmed value is
// returned.
std::optional<std::string> nonEmpty(const ProxySettings::Lookup& lookup, const char* name) {
  auto value = lookup(name);
  if (value && !trimBlanks(*value).empty())
    return std::string(trimBlanks(*value));
  return std::nullopt;
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped), with the prefix length a CIDR range
// would have for the whole address.
struct Address {
  std::array<unsigned char, 16> bytes{};
  int bits = 0; // 32 for IPv4, 128 for IPv6
};

std::optional<Address> parseAddress(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  std::string copy(text);
  Address address;
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    std::memcpy(address.bytes.data() + 12, &v4, 4);
    address.bits = 32;
    return address;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    std::memcpy(address.bytes.data(), &v6, 16);
    address.bits = 128;
    return address;
  }
  return std::nullopt;
}

// The prefix must be one to three digits, and an entry with no slash matches only that single
// address. The families must agree, so an IPv4 entry never matches an IPv6 host.
bool matchesRange(const Address& host, std::string_view entry) {
  int prefix = -1;
  if (auto slash = entry.find('/'); slash != std::string_view::npos) {
    std::string digits(entry.substr(slash + 1));
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    prefix = std::stoi(digits);
    entry = entry.substr(0, slash);
  }
  auto network = parseAddress(entry);
  if (!network || network->bits != host.bits)
    return false;
  if (prefix < 0)
    prefix = network->bits;
  // A prefix above the family's length, such as /33 for IPv4, matches nothing.
  if (prefix > network->bits)
    return false;
  const int offset = 128 - network->bits; // IPv4 sits in the last four bytes
  for (int bit = 0; bit < prefix; ++bit) {
    const int index = offset + bit;
    // Bits count from the most significant bit of byte 0, so index 97 is byte 12 with mask 0x40.
    const unsigned mask = 0x80u >> (index % 8);
    if ((host.bytes[index / 8] & mask) != (network->bytes[index / 8] & mask))
      return false;
  }
  return true;
}

// After "*." or "." is stripped, example.com matches itself and a.example.com but not
// badexample.com, because the character before the suffix must be a dot. An entry that is only
// "*." or "." matches nothing.
bool matchesDomain(std::string_view host, std::string_view entry) {
  if (entry.starts_with("*."))
    entry.remove_prefix(2);
  if (entry.starts_with("."))
    entry.remove_prefix(1);
  if (entry.empty())
    return false;
  if (host == entry)
    return true;
  return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

constexpr std::array<std::string_view, 6> kProxySchemes = {"http",    "https",  "socks4",
                                                           "socks4a", "socks5", "socks5h"};

} // namespace

ProxySettings ProxySettings::fromEnvironment() {
  return fromVariables([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr)
      return std::nullopt;
    return std::string(value);
  });
}

ProxySettings ProxySettings::fromVariables(const Lookup& lookup) {
  auto either = [&](const char* upper, const char* lower) {
    auto value = nonEmpty(lookup, upper);
    return value ? value : nonEmpty(lookup, lower);
  };
  const auto all = either("ALL_PROXY", "all_proxy");
  const bool cgi = lookup("REQUEST_METHOD").has_value();
  // Only the presence of REQUEST_METHOD is tested, so even an empty value counts as CGI.
  auto http = cgi ? nonEmpty(lookup, "http_proxy") : either("HTTP_PROXY", "http_proxy");
  auto https = either("HTTPS_PROXY", "https_proxy");

  ProxySettings settings;
  settings.http_ = http ? *http : all.value_or("");
  settings.https_ = https ? *https : all.value_or("");
  // Entries are split on commas and trimmed, and empty ones are skipped. A "*" anywhere in the
  // list bypasses every host.
  if (auto noProxy = either("NO_PROXY", "no_proxy")) {
    std::string_view rest = *noProxy;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const auto entry = trimBlanks(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      if (entry.empty())
        continue;
      if (entry == "*")
        settings.bypassAll_ = true;
      else
        settings.bypass_.push_back(lowerAscii(entry));
    }
  }
  return settings;
}

bool ProxySettings::bypasses(std::string_view rawHost) const {
  if (bypassAll_)
    return true;
  // A bracketed IPv6 host parses as an address and is compared only with range entries.
  const std::string host = lowerAscii(rawHost);
  const auto address = parseAddress(host);
  for (const auto& entry : bypass_) {
    if (address ? matchesRange(*address, entry) : matchesDomain(host, entry))
      return true;
  }
  return false;
}

Result<std::optional<std::string>> ProxySettings::proxyFor(std::string_view scheme,
                                                           std::string_view host) const {
  // A scheme other than http or https gets an empty proxy and therefore a direct connection.
  const std::string& proxy = scheme == "https" ? https_ : scheme == "http" ? http_ : std::string();
  if (proxy.empty() || bypasses(host))
    return std::optional<std::string>();
  const auto separator = proxy.find("://");
  if (separator == std::string::npos)
    return std::optional<std::string>("http://" + proxy);
  const std::string proxyScheme = lowerAscii(proxy.substr(0, separator));
  if (std::find(kProxySchemes.begin(), kProxySchemes.end(), proxyScheme) == kProxySchemes.end()) {
    return makeError(
        "unsupported proxy scheme \"" + proxyScheme + "\" for " + std::string(scheme) + " requests", "Proxy");
  }
  return std::optional<std::string>(proxy);
}

} // namespace palmora
