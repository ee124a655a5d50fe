#include "support/url.h"

#include <gtest/gtest.h>

#include <string>

namespace palmora {
namespace {

struct Serialisation {
  const char* input;
  const char* base; // nullptr for none
  const char* href;
  const char* origin;
};

TEST(Url, SerialisesAsTheClientExpects) {
  const Serialisation cases[] = {
      {"https://App.Palmora.Example:443/a/{b}?{c}", nullptr, "https://app.palmora.example/a/%7Bb%7D?{c}",
       "https://app.palmora.example"},
      {"http://shell.localhost:8080/x", nullptr, "http://shell.localhost:8080/x",
       "http://shell.localhost:8080"},
      {"data:text/html,<p>hi</p>", nullptr, "data:text/html,<p>hi</p>", "null"},
      {"shell://localhost/index.html", nullptr, "shell://localhost/index.html", "null"},
      {"file:///C|/dir/../x", nullptr, "file:///C:/x", "null"},
      {"HTTPS://updates.palmora.example/desktop/{{target}}/latest.json?v={{current_version}}", nullptr,
       "https://updates.palmora.example/desktop/%7B%7Btarget%7D%7D/latest.json?v={{current_version}}",
       "https://updates.palmora.example"},
      {"../c/./d?q#f", "https://h.example/a/b/", "https://h.example/a/c/d?q#f", "https://h.example"},
      {"//other.example:81", "https://h.example/a", "https://other.example:81/", "https://other.example:81"},
      {"#frag", "data:text/plain,x", "data:text/plain,x#frag", "null"},
      {"blob:https://h.example:8443/uuid", nullptr, "blob:https://h.example:8443/uuid",
       "https://h.example:8443"},
  };
  for (const Serialisation& c : cases) {
    Result<Url> url = c.base ? Url::parse(c.input, std::string_view(c.base)) : Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().kind;
    EXPECT_EQ(url->href(), c.href) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
    EXPECT_EQ(Url::parse(url->href())->href(), url->href()) << "re-parse of " << c.input;
  }
}

TEST(Url, SplitsIntoComponents) {
  Url url = Url::parse("https://user:p%40ss@Example.COM:8443/p/a%20th?q=1&r#frag").unwrap();
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.protocol(), "https:");
  EXPECT_EQ(url.username(), "user");
  EXPECT_EQ(url.password(), "p%40ss");
  EXPECT_EQ(url.hostname(), "example.com");
  EXPECT_EQ(url.host(), "example.com:8443");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.portText(), "8443");
  EXPECT_EQ(url.defaultPort(), 443);
  EXPECT_EQ(url.pathname(), "/p/a%20th");
  EXPECT_EQ(url.search(), "?q=1&r");
  EXPECT_EQ(url.query(), "q=1&r");
  EXPECT_EQ(url.hash(), "#frag");
  EXPECT_EQ(url.fragment(), "frag");
  EXPECT_TRUE(url.isSpecial());
  EXPECT_FALSE(url.hasOpaquePath());

  Url opaque = Url::parse("mailto:someone@example.com").unwrap();
  EXPECT_TRUE(opaque.hasOpaquePath());
  EXPECT_FALSE(opaque.hasHost());
  EXPECT_FALSE(opaque.isSpecial());
  EXPECT_EQ(opaque.defaultPort(), std::nullopt);
  EXPECT_EQ(opaque.pathname(), "someone@example.com");
}

TEST(Url, NamesTheKindOfEachFailure) {
  const std::pair<const char*, const char*> cases[] = {
      {"/relative/only", "RelativeUrlWithoutBase"},
      {"", "RelativeUrlWithoutBase"},
      {"https://", "EmptyHost"},
      {"https://user@/x", "EmptyHost"},
      {"https://h.example:65536/", "InvalidPort"},
      {"https://h.example:12a/", "InvalidPort"},
      {"https://256.0.0.1/", "InvalidIpv4Address"},
      {"https://[::1/", "InvalidIpv6Address"},
      {"https://[1:2:3:4:5:6:7:8:9]/", "InvalidIpv6Address"},
      {"https://a b.example/", "InvalidDomainCharacter"},
      {"https://\xC3\xBC%00x.example/", "InvalidDomainCharacter"},
      {"https://xn--a.\xC3\x9F/", "IdnaError"},
      {"https://\xEF\xBF\xBD.example/", "IdnaError"},
  };
  for (const auto& [input, kind] : cases) {
    Result<Url> url = Url::parse(input);
    ASSERT_FALSE(url.ok()) << input << " parsed as " << url->href();
    EXPECT_EQ(url.error().kind, kind) << input;
    EXPECT_FALSE(url.error().message.empty()) << input;
  }
}

TEST(Url, ParsesHostsOfEveryForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://0300.0250.1.1/", "192.168.1.1"},
      {"http://4294967295/", "255.255.255.255"},
      {"http://[0:0:0:0:0:ffff:7f00:1]/", "[::ffff:7f00:1]"},
      {"http://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]"},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
      {"http://B\xC3\xBC"
       "cher.de/",
       "xn--bcher-kva.de"},
      {"http://%41.example/", "a.example"},
      {"foo://Opaque%20Host/", "Opaque%20Host"},
      {"file://localhost/x", ""},
  };
  for (const auto& [input, hostname] : cases) {
    Result<Url> url = Url::parse(input);
    ASSERT_TRUE(url.ok()) << input << ": " << url.error().kind;
    EXPECT_EQ(url->hostname(), hostname) << input;
  }
}

TEST(Url, SurvivesHostileInput) {
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i);
  const std::string inputs[] = {
      bytes,
      "http://" + bytes,
      "foo:" + bytes,
      "file:" + bytes,
      "http://[" + bytes + "]",
      "http://h:" + std::string(5000, '9') + "/",
      "http://" + std::string(100000, 'a') + "/",
      "http://1.1.1.1." + std::string(300, '0') + "/",
      std::string("http://\xC3"),
      std::string("http://h/\xF4\x90\x80\x80\xED\xA0\x80"),
  };
  Url base = Url::parse("https://h.example/a/b").unwrap();
  for (const std::string& input : inputs) {
    Result<Url> alone = Url::parse(input);
    Result<Url> relative = Url::parse(input, &base);
    if (relative.ok()) {
      EXPECT_FALSE(relative->href().empty());
    }
    if (alone.ok()) {
      EXPECT_FALSE(alone->href().empty());
    }
  }
  // Invalid UTF-8 is read as U+FFFD.
  EXPECT_EQ(Url::parse("http://h/\xFF")->pathname(), "/%EF%BF%BD");
}

} // namespace
} // namespace palmora
