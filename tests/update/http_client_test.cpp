#include "update/http_client.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/update/http_test_servers.h"

namespace palmora {
namespace {

using testing::ScopedEnvironment;
using testing::TestCertificates;
using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;
using testing::TestServerOptions;
using testing::tlsOptions;
using testing::trustedTls;

std::string text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TestResponse ok(std::string body = "ok") {
  return TestResponse{200, "OK", {}, std::move(body)};
}

class HttpClientTest : public ::testing::Test {
protected:
  HttpClientSettings trustingTestCa() const {
    HttpClientSettings settings;
    settings.caFile = TestCertificates::get().caFile().string();
    return settings;
  }

  Result<HttpResponse> get(const std::string& url, HttpHeaders headers = {},
                           HttpClientSettings settings = {}) {
    if (settings.caFile.empty())
      settings.caFile = TestCertificates::get().caFile().string();
    return httpGet(settings, url, std::move(headers));
  }

  ScopedEnvironment environment_ = testing::withoutProxyVariables();
};

std::set<std::string> headerNames(const TestRequest& request) {
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers)
    names.insert(name);
  return names;
}

TEST_F(HttpClientTest, SendsHttp11WithHostUserAgentAndAcceptOnly) {
  TestServer server([](const TestRequest&) { return ok(); });
  auto response = get(server.url("/latest.json?x=1"));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(text(response->body), "ok");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/latest.json?x=1");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  EXPECT_EQ(headerNames(requests[0]), (std::set<std::string>{"Host", "User-Agent", "Accept"}));
  EXPECT_EQ(requests[0].header("User-Agent"), "palmora-updater/2.14.1");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(HttpClientTest, RequestHeadersReplaceTheDefaultsOfTheSameName) {
  TestServer server([](const TestRequest&) { return ok(); });
  auto response =
      get(server.url("/"), {{"accept", "application/json"}, {"User-Agent", "custom/1"}, {"X-Extra", ""}});
  ASSERT_TRUE(response.ok()) << response.error().message;

  const auto request = server.requests().at(0);
  int accepts = 0, agents = 0;
  for (const auto& [name, value] : request.headers) {
    accepts += name == "Accept" || name == "accept";
    agents += name == "User-Agent";
  }
  EXPECT_EQ(accepts, 1);
  EXPECT_EQ(agents, 1);
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "custom/1");
  EXPECT_EQ(request.header("X-Extra"), "");
}

TEST_F(HttpClientTest, ReturnsStatusHeadersAndTheBodyExactlyAsSent) {
  const std::string compressed("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x00", 11);
  TestServer server([&](const TestRequest&) {
    return TestResponse{
        404, "Nothing Here", {{"Content-Encoding", "gzip"}, {"X-Order", "first"}}, compressed};
  });
  auto response = get(server.url("/missing"));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->reason, "Nothing Here");
  EXPECT_EQ(findHeader(response->headers, "content-encoding"), "gzip");
  EXPECT_EQ(response->headers.at(1), (HttpHeader{"X-Order", "first"}));
  EXPECT_EQ(text(response->body), compressed);
  EXPECT_EQ(response->url, server.url("/missing"));
  EXPECT_FALSE(server.requests().at(0).header("Accept-Encoding").has_value());
}

TEST_F(HttpClientTest, ReadsChunkedBodiesWholeOrAsAStream) {
  const std::string body = "a release body sent in several chunks";
  TestServer server([&](const TestRequest&) {
    TestResponse response = ok(body);
    response.chunked = true;
    return response;
  });
  auto whole = get(server.url("/release"));
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(text(whole->body), body);

  auto client = HttpClient::build(trustingTestCa(), ProxySettings());
  ASSERT_TRUE(client.ok());
  std::vector<std::string> events;
  HttpResponseSink sink;
  sink.onHead = [&](const HttpResponseHead& head) {
    events.push_back("head " + std::to_string(head.status));
    return true;
  };
  sink.onChunk = [&](std::span<const std::uint8_t> chunk) {
    events.emplace_back(chunk.begin(), chunk.end());
    return true;
  };
  auto head = client->send(HttpRequest{server.url("/release"), {}}, sink);
  ASSERT_TRUE(head.ok()) << head.error().message;
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "head 200");
  std::string joined;
  for (std::size_t i = 1; i < events.size(); ++i)
    joined += events[i];
  EXPECT_EQ(joined, body);

  // A sink that has seen enough stops the request without an error.
  int chunks = 0;
  sink.onHead = [](const HttpResponseHead&) { return false; };
  sink.onChunk = [&](std::span<const std::uint8_t>) { return ++chunks > 0; };
  auto stopped = client->send(HttpRequest{server.url("/release"), {}}, sink);
  ASSERT_TRUE(stopped.ok()) << stopped.error().message;
  EXPECT_EQ(stopped->status, 200);
  EXPECT_EQ(chunks, 0);
}

TEST_F(HttpClientTest, TrailersAfterAChunkedBodyAreNoPartOfTheHead) {
  TestServer server([](const TestRequest&) {
    TestResponse response = ok("chunked body");
    response.chunked = true;
    response.headers = {{"X-Head", "1"}};
    response.trailers = {{"X-Digest", "abc"}, {"HTTP/1.1 204 No Content", "x"}};
    return response;
  });
  auto response = get(server.url("/"));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->reason, "OK");
  EXPECT_EQ(findHeader(response->headers, "X-Head"), "1");
  EXPECT_FALSE(findHeader(response->headers, "X-Digest"));
  EXPECT_EQ(text(response->body), "chunked body");
}

TEST_F(HttpClientTest, RefusesBadInputWithClearErrors) {
  auto client = HttpClient::build({}, ProxySettings());
  ASSERT_TRUE(client.ok());
  const struct {
    HttpRequest request;
    std::string kind;
  } cases[] = {
      {{"not a url", {}}, "Url"},
      {{"ftp://127.0.0.1/file", {}}, "Url"},
      {{"/relative/path", {}}, "Url"},
      {{"http://127.0.0.1:1/", {{"X-Bad", "a\r\nInjected: yes"}}}, "Request"},
      {{"http://127.0.0.1:1/", {{"Bad Name", "x"}}}, "Request"},
  };
  for (const auto& c : cases) {
    auto response = client->send(c.request);
    ASSERT_FALSE(response.ok()) << c.request.url;
    EXPECT_EQ(response.error().kind, c.kind) << response.error().message;
    EXPECT_FALSE(response.error().message.empty());
  }
}

TEST_F(HttpClientTest, ReportsARefusedConnectionAsAConnectError) {
  const int port = testing::freeLoopbackPort();
  auto response = get("http://127.0.0.1:" + std::to_string(port) + "/latest.json");
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind, "Connect");
  EXPECT_NE(response.error().message.find("127.0.0.1:" + std::to_string(port)), std::string::npos);
}

TEST_F(HttpClientTest, AnswersWithAMalformedStatusLineFailTheRequest) {
  struct Case {
    std::string statusLine;
    std::optional<int> status; // none: the request fails
  };
  const Case cases[] = {
      {"HTTP/1.1 299 Fine Indeed", 299},         {"HTTP/1.1 200", 200},
      {"HTTP/1.1 99999999999 OK", std::nullopt}, {"HTTP/1.1 4294967496 OK", std::nullopt},
      {"HTTP/1.1 20 OK", std::nullopt},          {"HTTP/1.1 200x OK", std::nullopt},
      {"HTTP/1.1  200 OK", std::nullopt},        {"HTTP/1.1 200\tOK", std::nullopt},
  };
  for (const Case& c : cases) {
    TestServer server([&](const TestRequest&) {
      TestResponse response = ok("body");
      response.statusLine = c.statusLine;
      return response;
    });
    const std::string url = server.url("/latest.json");
    auto response = get(url);
    if (c.status) {
      ASSERT_TRUE(response.ok()) << c.statusLine << ": " << response.error().message;
      EXPECT_EQ(response->status, *c.status) << c.statusLine;
      EXPECT_EQ(text(response->body), "body") << c.statusLine;
      continue;
    }
    ASSERT_FALSE(response.ok()) << c.statusLine << " read as " << response->status;
    EXPECT_EQ(response.error().kind, "Request") << c.statusLine;
    EXPECT_TRUE(response.error().message.starts_with("error sending request for url (" + url + "): "))
        << response.error().message;
  }
}

TEST(HttpStatus, KnowsTheCanonicalReasonPhrases) {
  EXPECT_EQ(canonicalReasonPhrase(404), "Not Found");
  EXPECT_EQ(canonicalReasonPhrase(500), "Internal Server Error");
  EXPECT_EQ(canonicalReasonPhrase(200), "OK");
  EXPECT_FALSE(canonicalReasonPhrase(299).has_value());
  EXPECT_FALSE(canonicalReasonPhrase(0).has_value());
}

TEST_F(HttpClientTest, SpeaksHttp11OverTlsToAServerTheTestCaVouchesFor) {
  TestServer server([](const TestRequest&) { return ok("secure"); }, trustedTls());
  auto response = get(server.url("/latest.json"), {{"Accept", "application/json"}});
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(text(response->body), "secure");
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.alpnOffered, (std::vector<std::string>{"http/1.1"}));
  EXPECT_EQ(headerNames(request), (std::set<std::string>{"Host", "User-Agent", "Accept"}));
}

struct TlsCase {
  const char* name;
  TestServerOptions server;
  HttpClientSettings client;
  bool accepted;
};

TEST_F(HttpClientTest, VerifiesServersUnlessCertificateChecksAreSwitchedOff) {
  const auto& certificates = TestCertificates::get();
  const std::string ca = certificates.caFile().string();
  auto withVersions = [&](int minimum, int maximum) {
    auto options = trustedTls();
    options.minTls = minimum;
    options.maxTls = maximum;
    return options;
  };
  auto http2Only = trustedTls();
  http2Only.http2Only = true;
  auto tls12With = [&](std::string ciphers) {
    auto options = withVersions(TLS1_2_VERSION, TLS1_2_VERSION);
    options.tls12Ciphers = std::move(ciphers);
    return options;
  };
  auto tls13With = [&](std::string suites, std::string groups) {
    auto options = withVersions(TLS1_3_VERSION, TLS1_3_VERSION);
    options.tls13Ciphers = std::move(suites);
    options.groups = std::move(groups);
    return options;
  };
  const auto selfSigned = tlsOptions(certificates.selfSignedCert(), certificates.selfSignedKey());
  const auto otherHost = tlsOptions(certificates.otherHostCert(), certificates.otherHostKey());

  const TlsCase cases[] = {
      {"trusted CA", trustedTls(), {false, false, ca}, true},
      {"CA unknown to the system store", trustedTls(), {false, false, ""}, false},
      {"self-signed", selfSigned, {false, false, ca}, false},
      {"self-signed, invalid certificates accepted", selfSigned, {true, false, ca}, true},
      {"other host name", otherHost, {false, false, ca}, false},
      {"other host name, invalid certificates accepted", otherHost, {true, false, ca}, true},
      {"other host name, both switches", otherHost, {true, true, ca}, true},
      {"TLS 1.2 only", withVersions(TLS1_2_VERSION, TLS1_2_VERSION), {false, false, ca}, true},
      {"TLS 1.3 only", withVersions(TLS1_3_VERSION, TLS1_3_VERSION), {false, false, ca}, true},
      {"TLS 1.1 at most", withVersions(TLS1_VERSION, TLS1_1_VERSION), {false, false, ca}, false},
      {"HTTP/2 only", http2Only, {false, false, ca}, false},
      {"TLS 1.2 with ECDHE and AES-GCM",
       tls12With("ECDHE-ECDSA-AES128-GCM-SHA256"),
       {false, false, ca},
       true},
      {"TLS 1.2 with ChaCha20", tls12With("ECDHE-ECDSA-CHACHA20-POLY1305"), {false, false, ca}, true},
      {"TLS 1.2 with CBC only", tls12With("ECDHE-ECDSA-AES128-SHA256"), {false, false, ca}, false},
      {"TLS 1.3 with AES-256-GCM and X25519",
       tls13With("TLS_AES_256_GCM_SHA384", "X25519"),
       {false, false, ca},
       true},
      {"TLS 1.3 with P-384", tls13With("TLS_AES_128_GCM_SHA256", "P-384"), {false, false, ca}, true},
      {"TLS 1.3 with CCM only", tls13With("TLS_AES_128_CCM_SHA256", ""), {false, false, ca}, false},
      {"TLS 1.3 with P-521 only", tls13With("", "P-521"), {false, false, ca}, false},
  };
  for (const auto& c : cases) {
    TestServer server([](const TestRequest&) { return ok(); }, c.server);
    auto client = HttpClient::build(c.client, ProxySettings());
    ASSERT_TRUE(client.ok()) << c.name;
    auto response = client->send(HttpRequest{server.url("/"), {}});
    EXPECT_EQ(response.ok(), c.accepted) << c.name << ": " << (response.ok() ? "" : response.error().message);
    if (!response.ok()) {
      EXPECT_EQ(response.error().kind, "Tls") << c.name << ": " << response.error().message;
      EXPECT_TRUE(server.requests().empty()) << c.name;
    }
  }
}

TEST_F(HttpClientTest, TakesTheTrustStoreThatOpenSslIsPointedAt) {
  TestServer server([](const TestRequest&) { return ok("secure"); }, trustedTls());
  const std::string empty = (testing::makeTempDirectory("palmora-no-ca") / "none.pem").string();
  struct Case {
    std::optional<std::string> file;
    bool accepted;
  };
  const Case cases[] = {
      {TestCertificates::get().caFile().string(), true}, {empty, false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("(unset)"));
    ScopedEnvironment environment{{"SSL_CERT_FILE", c.file}, {"SSL_CERT_DIR", std::nullopt}};
    auto response = httpGet({}, server.url("/"));
    EXPECT_EQ(response.ok(), c.accepted) << (response.ok() ? "" : response.error().message);
  }
  std::filesystem::remove_all(std::filesystem::path(empty).parent_path());
}

TEST_F(HttpClientTest, SendsTheServerNameInTheHandshake) {
  TestServer server([](const TestRequest&) { return ok(); }, trustedTls());
  auto response = get("https://localhost:" + std::to_string(server.port()) + "/");
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(server.requests().at(0).serverName, "localhost");
}

TEST(HttpClientBuild, RefusesToAcceptInvalidHostNamesWhileCertificatesAreChecked) {
  auto refused = HttpClient::build({false, true, ""}, ProxySettings());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, "Builder");
  EXPECT_EQ(refused.error().message,
            "builder error: invalid host names can only be accepted together with invalid certificates");
  EXPECT_TRUE(HttpClient::build({true, true, ""}, ProxySettings()).ok());
  EXPECT_TRUE(HttpClient::build({true, false, ""}, ProxySettings()).ok());
  EXPECT_TRUE(HttpClient::build({false, false, ""}, ProxySettings()).ok());
}

// "/hops/N" redirects to "/hops/N-1" until "/hops/0" answers.
TestResponse redirectChain(const TestRequest& request) {
  const int left = std::stoi(request.target.substr(std::string("/hops/").size()));
  if (left == 0)
    return ok("arrived");
  return TestResponse{302, "Found", {{"Location", "/hops/" + std::to_string(left - 1)}}, "moved"};
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndFailsOnTheEleventh) {
  TestServer server(redirectChain, trustedTls());

  auto ten = get(server.url("/hops/10"));
  ASSERT_TRUE(ten.ok()) << ten.error().message;
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(text(ten->body), "arrived");
  EXPECT_EQ(ten->url, server.url("/hops/0"));
  EXPECT_EQ(server.requests().size(), 11u);

  auto eleven = get(server.url("/hops/11"));
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().kind, "Redirect");
  EXPECT_NE(eleven.error().message.find("too many redirects"), std::string::npos) << eleven.error().message;
  EXPECT_EQ(server.requests().size(), 11u + 11u); // "/hops/0" is never asked for
}

TEST_F(HttpClientTest, KeepsNoCookiesAcrossRedirects) {
  TestServer server([](const TestRequest& request) {
    if (request.target == "/start")
      return TestResponse{303, "See Other", {{"Set-Cookie", "s=1"}, {"Location", "/end"}}, ""};
    return ok();
  });
  auto response = get(server.url("/start"));
  ASSERT_TRUE(response.ok()) << response.error().message;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].header("Cookie").has_value());
}

TEST_F(HttpClientTest, DropsCredentialsWhenARedirectLeavesTheServer) {
  TestServer other([](const TestRequest&) { return ok("elsewhere"); });
  TestServer first([&](const TestRequest&) {
    return TestResponse{307, "Temporary Redirect", {{"Location", other.url("/file")}}, ""};
  });
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(first.port()) + "/file";
  auto response = get(url);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(text(response->body), "elsewhere");
  EXPECT_TRUE(first.requests().at(0).header("Authorization").has_value());
  EXPECT_FALSE(other.requests().at(0).header("Authorization").has_value());
}

TEST_F(HttpClientTest, RefusesARedirectThatLeavesHttps) {
  TestServer plain([](const TestRequest&) { return ok("plain"); });
  TestServer secure(
      [&](const TestRequest& request) {
        if (request.target == "/to-plain")
          return TestResponse{302, "Found", {{"Location", plain.url("/file")}}, ""};
        return ok("secure");
      },
      trustedTls());
  auto refused = get(secure.url("/to-plain"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, "Redirect");
  EXPECT_EQ(refused.error().message, "error following redirect for url (" + secure.url("/to-plain") +
                                         "): redirect from https to http refused");
  EXPECT_TRUE(plain.requests().empty());

  // Into https, and within http, redirects are followed as before.
  TestServer upgrading([&](const TestRequest&) {
    return TestResponse{301, "Moved Permanently", {{"Location", secure.url("/file")}}, ""};
  });
  auto upgraded = get(upgrading.url("/file"));
  ASSERT_TRUE(upgraded.ok()) << upgraded.error().message;
  EXPECT_EQ(text(upgraded->body), "secure");
}

// Serves `body` as a stream that could go on for far longer than any client should read.
TestResponse streamed(std::vector<std::pair<std::string, std::string>> headers, bool chunked,
                      std::uint64_t length = 64u << 20) {
  TestResponse response{200, "OK", std::move(headers), ""};
  response.chunked = chunked;
  response.stream = testing::endlessBody(length);
  return response;
}

TEST_F(HttpClientTest, StopsABodyPastTheCallersBound) {
  constexpr std::uint64_t kBound = 1u << 20;
  struct Case {
    std::string name;
    TestResponse response;
    bool accepted;
    bool bodyRead; // any of the body reached the caller
  };
  const std::vector<Case> cases = {
      {"endless chunked body", streamed({}, true), false, true},
      {"endless body up to the connection's end", streamed({{"Connection", "close"}}, false), false, true},
      {"far too long a Content-Length", streamed({{"Content-Length", "5000000000"}}, false), false, false},
      {"one byte more by Content-Length", streamed({{"Content-Length", "+1048577"}}, false, kBound + 1),
       false, false},
      {"exactly the bound", streamed({{"Content-Length", "1048576"}}, false, kBound), true, true},
      {"exactly the bound, chunked", streamed({}, true, kBound), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](const TestRequest&) { return c.response; }, trustedTls());
    auto client = HttpClient::build(trustingTestCa(), ProxySettings());
    ASSERT_TRUE(client.ok());
    std::uint64_t received = 0;
    HttpResponseSink sink{{}, [&](std::span<const std::uint8_t> chunk) {
                            received += chunk.size();
                            return true;
                          }};
    HttpRequest request{server.url("/big"), {}, kBound};
    auto head = client->send(request, sink);
    EXPECT_EQ(head.ok(), c.accepted) << (head.ok() ? "" : head.error().message);
    EXPECT_EQ(received > 0, c.bodyRead);
    EXPECT_LE(received, kBound);
    if (c.accepted) {
      EXPECT_EQ(received, kBound);
    } else {
      EXPECT_EQ(head.error().kind, "BodyLimit");
      EXPECT_EQ(head.error().message, "error reading the response body from url (" + server.url("/big") +
                                          "): the body is larger than 1048576 bytes");
    }
  }
}

TEST_F(HttpClientTest, BoundsTheBodiesOfRedirectsToo) {
  TestServer server([](const TestRequest& request) {
    if (request.target == "/final")
      return ok("final");
    TestResponse response = streamed({{"Location", "/final"}}, true);
    response.status = 302;
    response.reason = "Found";
    return response;
  });
  auto client = HttpClient::build(trustingTestCa(), ProxySettings());
  ASSERT_TRUE(client.ok());
  auto bounded = client->send(HttpRequest{server.url("/moved"), {}, 1u << 20});
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error().kind, "BodyLimit");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(testing::eventually([&] { return server.streamsCut() == 1; }));
}

TEST_F(HttpClientTest, TakesAnyBodyWithoutABound) {
  const std::string body(3u << 20, 'b');
  TestServer server([&](const TestRequest&) { return ok(body); });
  auto response = get(server.url("/"));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->body.size(), body.size());
}

struct CredentialCase {
  std::string userinfo;
  std::optional<std::string> authorization;
};

TEST_F(HttpClientTest, TurnsCredentialsInTheUrlIntoBasicAuthorization) {
  TestServer server([](const TestRequest&) { return ok(); }, trustedTls());
  const CredentialCase cases[] = {
      {"user:secret@", "Basic dXNlcjpzZWNyZXQ="},
      {"user@", "Basic dXNlcjo="},
      {":secret@", "Basic OnNlY3JldA=="},
      {"us%20er:p%C3%A4ss@", "Basic dXMgZXI6cMOkc3M="}, // "us er:päss"
      {"a%3Ab:c%40d@", "Basic YTpiOmNAZA=="},           // "a:b:c@d"
      {"user:%FF@", std::nullopt},                      // not UTF-8: no header
      {"%C3%28:x@", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::size_t before = server.requests().size();
    const std::string url =
        "https://" + c.userinfo + "127.0.0.1:" + std::to_string(server.port()) + "/release.exe";
    auto response = get(url, {{"Accept", "application/octet-stream"}});
    ASSERT_TRUE(response.ok()) << c.userinfo << ": " << response.error().message;
    const auto request = server.requests().at(before);
    EXPECT_EQ(request.target, "/release.exe") << c.userinfo;
    EXPECT_EQ(request.header("Authorization"), c.authorization) << c.userinfo;
    EXPECT_EQ(response->url, server.url("/release.exe"));
  }

  // A header given with the request wins over the URL's credentials.
  auto response = get("https://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/x",
                      {{"Authorization", "Bearer token"}});
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer token");
}

} // namespace
} // namespace palmora
