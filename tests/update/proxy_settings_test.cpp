/*
 * Checks ProxySettings built by fromVariables from a name lookup: the proxy chosen per scheme,
 * scheme defaults in proxyFor, and NO_PROXY matching in bypasses. fromMap feeds a fixed map
 * instead of the real environment.
 */
#include "update/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace palmora {
namespace {

// Absent names give nullopt, which keeps absent apart from empty: an empty HTTPS_PROXY falls
// through to https_proxy.
ProxySettings fromMap(const std::map<std::string, std::string>& variables) {
  return ProxySettings::fromVariables([&](const char* name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end())
      return std::nullopt;
    return it->second;
  });
}

struct SourceCase {
  std::map<std::string, std::string> variables;
  std::string http;
  std::string https;
};

// A per-scheme variable beats ALL_PROXY, and upper case beats lower case unless it is empty. When
// REQUEST_METHOD is set, only the upper-case HTTP_PROXY is ignored; http_proxy and HTTPS_PROXY
// still apply.
TEST(ProxySettings, ChoosesTheProxyOfEachSchemeFromTheEnvironment) {
  const SourceCase cases[] = {
      {{}, "", ""},
      {{{"HTTPS_PROXY", "http://s:1"}}, "", "http://s:1"},
      {{{"https_proxy", "http://s:1"}}, "", "http://s:1"},
      {{{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}}, "", "http://upper:1"},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}}, "", "http://lower:1"},
      {{{"HTTP_PROXY", "http://h:1"}}, "http://h:1", ""},
      {{{"http_proxy", "http://h:1"}}, "http://h:1", ""},
      {{{"ALL_PROXY", "http://a:1"}}, "http://a:1", "http://a:1"},
      {{{"all_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://s:1"}}, "http://a:1", "http://s:1"},
      {{{"ALL_PROXY", "http://a:1"}, {"HTTP_PROXY", "http://h:1"}}, "http://h:1", "http://a:1"},
      // Under CGI the upper-case HTTP_PROXY may come from a request header: never used then.
      {{{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://h:1"}}, "", ""},
      {{{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://h:1"}, {"ALL_PROXY", "http://a:1"}},
       "http://a:1",
       "http://a:1"},
      {{{"REQUEST_METHOD", "GET"}, {"http_proxy", "http://h:1"}}, "http://h:1", ""},
      {{{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "http://s:1"}}, "", "http://s:1"},
  };
  for (const auto& c : cases) {
    const auto settings = fromMap(c.variables);
    EXPECT_EQ(settings.httpProxy(), c.http);
    EXPECT_EQ(settings.httpsProxy(), c.https);
  }
}

TEST(ProxySettings, AddsTheHttpSchemeToABareProxyAndRefusesUnknownSchemes) {
  const auto bare = fromMap({{"HTTPS_PROXY", "127.0.0.1:3128"}}).proxyFor("https", "example.com");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->value_or(""), "http://127.0.0.1:3128");

  const auto socks = fromMap({{"ALL_PROXY", "socks5h://127.0.0.1:1080"}}).proxyFor("http", "example.com");
  ASSERT_TRUE(socks.ok());
  EXPECT_EQ(socks->value_or(""), "socks5h://127.0.0.1:1080");

  const auto unknown = fromMap({{"HTTPS_PROXY", "ftp://127.0.0.1:21"}}).proxyFor("https", "example.com");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind, "Proxy");
}

struct BypassCase {
  std::string noProxy;
  std::string host;
  bool bypassed;
};

// Entries are split on commas and trimmed, and empty ones are skipped. A domain matches itself and
// subdomains only on a dot boundary, with or without a leading "." or "*.", ignoring case. Ranges
// use a decimal prefix within the family's bit width, and bracketed IPv6 hosts match with or
// without brackets, never against IPv4 ranges.
TEST(ProxySettings, NoProxyNamesHostsDomainsAddressesAndRanges) {
  const BypassCase cases[] = {
      {"*", "anything.example", true},
      {"example.com", "example.com", true},
      {"example.com", "updates.example.com", true},
      {"example.com", "badexample.com", false},
      {".example.com", "updates.example.com", true},
      {".example.com", "example.com", true},
      {"*.example.com", "a.b.example.com", true},
      {"EXAMPLE.com", "Updates.Example.COM", true},
      {"other.org, example.com", "example.com", true},
      {" other.org ,,", "example.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.200.3.4", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", true},
      {"fd00::/8", "[fd12::1]", true},
      {"fd00::/8", "[fe80::1]", false},
      {"127.0.0.0/8", "[::1]", false},
      {"10.0.0.0/99", "10.0.0.1", false},
      // A prefix that is not a plain decimal number makes no range.
      {"10.0.0.0/", "10.0.0.1", false},
      {"10.0.0.0/+8", "10.0.0.1", false},
      {"10.0.0.0/\xb8", "10.0.0.1", false},
  };
  for (const auto& c : cases) {
    // proxyFor must still succeed and must return no proxy exactly when the host is bypassed.
    const auto settings = fromMap({{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", c.noProxy}});
    EXPECT_EQ(settings.bypasses(c.host), c.bypassed) << c.noProxy << " / " << c.host;
    const auto proxy = settings.proxyFor("https", c.host);
    ASSERT_TRUE(proxy.ok());
    EXPECT_EQ(proxy->has_value(), !c.bypassed) << c.noProxy << " / " << c.host;
  }
}

TEST(ProxySettings, ReadsNoProxyInEitherCase) {
  EXPECT_TRUE(fromMap({{"no_proxy", "example.com"}}).bypasses("example.com"));
  EXPECT_FALSE(fromMap({{"NO_PROXY", "other.org"}, {"no_proxy", "example.com"}}).bypasses("example.com"));
}

} // namespace
} // namespace palmora
