#include "support/url_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palmora {
namespace {

TEST(UrlPattern, SplitsItsTextIntoComponents) {
  const UrlPattern pattern = UrlPattern::compile("HTTPS://user:pw@App.Example:8443/a/*?q=*#top").unwrap();
  EXPECT_EQ(pattern.text(), "HTTPS://user:pw@App.Example:8443/a/*?q=*#top");
  const std::vector<std::optional<std::string>> expected = {"https", "user", "pw",  "app.example",
                                                            "8443",  "/a/*", "q=*", "top"};
  for (int which = 0; which < UrlPattern::ComponentCount; ++which) {
    EXPECT_EQ(pattern.component(static_cast<UrlPattern::Component>(which)), expected[which]) << which;
  }
}

TEST(UrlPattern, LeavesUnnamedComponentsOpen) {
  const UrlPattern pattern = UrlPattern::compile("https://app.example").unwrap();
  for (auto which : {UrlPattern::Username, UrlPattern::Password, UrlPattern::Port, UrlPattern::Pathname,
                     UrlPattern::Search, UrlPattern::Hash}) {
    EXPECT_FALSE(pattern.component(which).has_value()) << which;
  }
  const UrlPattern ipv6 = UrlPattern::compile("http://[::1]:8080/").unwrap();
  EXPECT_EQ(ipv6.component(UrlPattern::Hostname), "[::1]");
  EXPECT_EQ(ipv6.component(UrlPattern::Port), "8080");
}

struct MatchCase {
  std::string pattern;
  std::string url;
  bool matches;
};

const std::vector<MatchCase> kMatchCases = {
    {"https://app.example", "https://app.example/any/path?x#y", true},
    {"https://app.example", "http://app.example/", false},
    {"https://app.example", "https://app.example:8443/", true},
    {"https://app.example:", "https://app.example:8443/", false},
    {"https://app.example:", "https://app.example:443/", true},
    {"https://*.example/*", "https://app.example/index.html", true},
    {"https://*.example/*", "https://example/index.html", false},
    {"https://*.example/*", "https://app.example.evil/", false},
    {"https://app.example/a/*", "https://app.example/a/", true},
    {"https://app.example/a/*", "https://app.example/b/a/", false},
    {"https://app.example/*?", "https://app.example/x", true},
    {"https://app.example/*?", "https://app.example/x?q", false},
    {"https://app.example/*?q=*", "https://app.example/x?q=1", true},
    {"https://app.example/*#", "https://app.example/x#frag", false},
    {"https://user@app.example", "https://user@app.example/", true},
    {"https://user@app.example", "https://other@app.example/", false},
    {"https://*:secret@app.example", "https://u:secret@app.example/", true},
    {"https://*:secret@app.example", "https://u:guess@app.example/", false},
    {"http://shell.localhost:*", "http://shell.localhost:8080/", true},
    {"https://app.example:443/*", "https://app.example/x", true},
    {"https://app.example:443/*", "https://app.example:8443/x", false},
    {"http://app.example:443/*", "http://app.example:443/x", true},
    {"foo://app.example:443/*", "foo://app.example/x", false},
    {"*://app.example", "wss://app.example/", true},
    {"http://[fe80::abcd]/*", "http://[FE80::ABCD]/x", true},
    {"http://[fe80::abcd]/*", "http://[fe80::abce]/x", false},
};

TEST(UrlPattern, MatchesEachNamedComponentWithWildcards) {
  for (const MatchCase& c : kMatchCases) {
    const auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
    const Url url = Url::parse(c.url).unwrap();
    EXPECT_EQ(pattern->matches(url), c.matches) << c.pattern << " against " << c.url;
  }
}

struct ErrorCase {
  std::string pattern;
  std::string message;
};

const std::vector<ErrorCase> kErrorCases = {
    {"app.example/*",
     "invalid URL pattern \"app.example/*\": it must begin with a protocol followed by \"://\""},
    {"://app.example",
     "invalid URL pattern \"://app.example\": it must begin with a protocol followed by \"://\""},
    {"https://app.example/:id",
     "invalid URL pattern \"https://app.example/:id\": named groups are not supported"},
    {"https://app.example/(\\d+)",
     "invalid URL pattern \"https://app.example/(\\d+)\": `(` is not supported"},
    {"https://{www.}?app.example",
     "invalid URL pattern \"https://{www.}?app.example\": `{` is not supported"},
    {"https://app.example/a+", "invalid URL pattern \"https://app.example/a+\": `+` is not supported"},
};

TEST(UrlPattern, RefusesSyntaxItDoesNotImplement) {
  for (const ErrorCase& c : kErrorCases) {
    const auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_FALSE(pattern.ok()) << c.pattern;
    EXPECT_EQ(pattern.error().message, c.message);
    EXPECT_EQ(pattern.error().kind, "InvalidUrlPattern");
  }
}

} // namespace
} // namespace palmora
