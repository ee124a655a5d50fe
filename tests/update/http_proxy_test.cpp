// Proxies as the update requests meet them: decided from the environment when the client is
// built, with Debian's tinyproxy as the real forward proxy.

#include <gtest/gtest.h>

#include "tests/update/http_test_servers.h"
#include "update/http_client.h"

namespace palmora {
namespace {

using testing::ScopedEnvironment;
using testing::TestCertificates;
using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;
using testing::TinyProxy;

// The reply every test server here gives, so a request's success depends only on how it was
// routed.
TestResponse ok() {
  return TestResponse{200, "OK", {}, "ok"};
}

// The test CA is made at test time, so the client must be told to trust it to verify the server
// certificate issued for 127.0.0.1.
HttpClientSettings trustingTestCa() {
  HttpClientSettings settings;
  settings.caFile = TestCertificates::get().caFile().string();
  return settings;
}

class HttpProxyTest : public ::testing::Test {
protected:
  Result<HttpResponse> get(const std::string& url, const char* accept) {
    return httpGet(trustingTestCa(), url, {{"Accept", accept}});
  }

  // Clears every proxy variable and REQUEST_METHOD for each test and restores them afterwards, so
  // the machine's own settings never leak in.
  ScopedEnvironment clean_ = testing::withoutProxyVariables();
  // A loopback port that was free a moment ago and refuses connections, so any request routed
  // through this proxy fails.
  std::string deadProxy_ = "http://127.0.0.1:" + std::to_string(testing::freeLoopbackPort());
};

TEST_F(HttpProxyTest, CheckAndDownloadTunnelThroughTheHttpsProxy) {
  TinyProxy proxy;
  TestServer server([](const TestRequest&) { return ok(); }, testing::trustedTls());
  ScopedEnvironment environment{{"HTTPS_PROXY", proxy.url()}};

  auto check = get(server.url("/latest.json"), "application/json");
  ASSERT_TRUE(check.ok()) << check.error().message;
  auto download = get(server.url("/release.exe"), "application/octet-stream");
  ASSERT_TRUE(download.ok()) << download.error().message;

  const std::string log = proxy.logText();
  // Each request opens its own CONNECT tunnel, so two requests must leave this line in the log at
  // least twice; the second find starts just past the first.
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(server.port());
  const auto first = log.find(tunnel);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(tunnel, first + 1), std::string::npos) << "one tunnel per request\n" << log;
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpProxyTest, PlainRequestsGoThroughTheHttpProxyExceptUnderCgi) {
  TinyProxy proxy;
  // Plain HTTP, so tinyproxy forwards the request itself instead of tunnelling it, and adds a Via
  // header.
  TestServer server([](const TestRequest&) { return ok(); });
  {
    // libcurl on its own would ignore the upper-case name; our decision is what counts.
    ScopedEnvironment environment{{"HTTP_PROXY", proxy.url()}};
    auto response = get(server.url("/via-proxy"), "*/*");
    ASSERT_TRUE(response.ok()) << response.error().message;
  }
  {
    // REQUEST_METHOD marks a CGI environment, where HTTP_PROXY must be ignored, so this request
    // must reach the server without a Via header.
    ScopedEnvironment environment{{"HTTP_PROXY", proxy.url()}, {"REQUEST_METHOD", "GET"}};
    auto response = get(server.url("/direct"), "*/*");
    ASSERT_TRUE(response.ok()) << response.error().message;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/via-proxy");
  EXPECT_TRUE(requests[0].header("Via").has_value()) << "tinyproxy marks what it forwards";
  EXPECT_EQ(requests[1].target, "/direct");
  EXPECT_FALSE(requests[1].header("Via").has_value());
}

TEST_F(HttpProxyTest, NoProxyHostsAreReachedDirectly) {
  TestServer server([](const TestRequest&) { return ok(); }, testing::trustedTls());
  for (const char* noProxy : {"127.0.0.1", "127.0.0.0/8", "*"}) {
    ScopedEnvironment environment{{"HTTPS_PROXY", deadProxy_}, {"no_proxy", noProxy}};
    auto response = get(server.url("/latest.json"), "application/json");
    EXPECT_TRUE(response.ok()) << noProxy << ": " << response.error().message;
  }
}

TEST_F(HttpProxyTest, AnUnreachableProxyFailsTheRequestWithAProxyError) {
  ScopedEnvironment environment{{"ALL_PROXY", deadProxy_}, {"NO_PROXY", "example.org"}};
  TestServer server([](const TestRequest&) { return ok(); }, testing::trustedTls());
  auto response = get(server.url("/latest.json"), "application/json");
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind, "Proxy") << response.error().message;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpProxyTest, AProxyThatRefusesTheTunnelFailsTheRequestWithAProxyError) {
  // The test server's ephemeral port is not 443, so tinyproxy refuses the CONNECT with status 403.
  TinyProxy proxy("ConnectPort 443\n");
  TestServer server([](const TestRequest&) { return ok(); }, testing::trustedTls());
  ScopedEnvironment environment{{"https_proxy", proxy.url()}};
  auto response = get(server.url("/latest.json"), "application/json");
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind, "Proxy") << response.error().message;
  EXPECT_NE(response.error().message.find("the proxy refused the tunnel with status 403"), std::string::npos)
      << response.error().message;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpProxyTest, TheProxyIsDecidedWhenTheClientIsBuilt) {
  TestServer server([](const TestRequest&) { return ok(); }, testing::trustedTls());
  // Built while the fixture holds no proxy variables; the HTTPS_PROXY set afterwards must not
  // change this client, so the request still succeeds.
  auto client = HttpClient::build(trustingTestCa()); // environment without proxies
  ASSERT_TRUE(client.ok());
  ScopedEnvironment environment{{"HTTPS_PROXY", deadProxy_}};
  auto response = client->send(HttpRequest{server.url("/"), {}});
  EXPECT_TRUE(response.ok()) << response.error().message;
}

} // namespace
} // namespace palmora
