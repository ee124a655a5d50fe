#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/update/http_test_servers.h"
#include "update/release_download.h"

namespace palmora {
namespace {

using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;

class ReleaseDownload : public ::testing::Test {
protected:
  UpdateOffer offerFor(const std::string& url) const {
    UpdateOffer offer;
    offer.downloadUrl = Url::parse(url).unwrap();
    return offer;
  }
  testing::ScopedEnvironment noProxies_ = testing::withoutProxyVariables();
};

TEST_F(ReleaseDownload, ReadsAChunkedBodyWholeWithCredentialsFromTheUrl) {
  const std::string release(100000, 'r');
  TestServer server([&](const TestRequest&) { return TestResponse{200, "OK", {}, release, true}; });
  const std::string url = "http://user:p%40ss@127.0.0.1:" + std::to_string(server.port()) + "/release.zip";
  Result<std::vector<std::uint8_t>> payload = downloadPayload(offerFor(url));
  ASSERT_TRUE(payload) << payload.error().message;
  EXPECT_EQ(std::string(payload->begin(), payload->end()), release);
  const std::vector<TestRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/release.zip");
  EXPECT_EQ(requests[0].header("Authorization"), "Basic dXNlcjpwQHNz");
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
}

TEST_F(ReleaseDownload, KeepsTheOffersOwnAcceptHeader) {
  TestServer server([](const TestRequest&) { return TestResponse{200, "OK", {}, "x"}; });
  UpdateOffer offer = offerFor(server.url("/r"));
  offer.headers = {{"accept", "application/x-release"}};
  ASSERT_TRUE(downloadPayload(offer));
  EXPECT_EQ(server.requests().at(0).header("Accept"), "application/x-release");
}

TEST_F(ReleaseDownload, TakesAny2xxAndRefusesTheRest) {
  struct Case {
    int status;
    std::string reason; // as the server sends it
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {204, "No Content", ""},
      {206, "Partial Content", ""},
      {404, "Gone Fishing", "Download request failed with status: 404 Not Found"},
      {500, "Oops", "Download request failed with status: 500 Internal Server Error"},
      {599, "Whatever", "Download request failed with status: 599 <unknown status code>"},
  };
  for (const Case& c : cases) {
    TestServer server([&](const TestRequest&) { return TestResponse{c.status, c.reason, {}, ""}; });
    Result<std::vector<std::uint8_t>> payload = downloadPayload(offerFor(server.url("/r")));
    if (c.error.empty()) {
      ASSERT_TRUE(payload) << payload.error().message;
      EXPECT_TRUE(payload->empty());
    } else {
      ASSERT_FALSE(payload) << c.status;
      EXPECT_EQ(payload.error().message, c.error);
    }
  }
}

TEST_F(ReleaseDownload, RefusesARelease1GiBOrLargerByItsLengthBeforeReadingIt) {
  ASSERT_EQ(kReleaseDownloadLimit, 1ull << 30);
  TestServer server([](const TestRequest&) {
    TestResponse response{200, "OK", {{"Content-Length", std::to_string(kReleaseDownloadLimit + 1)}}, ""};
    response.stream = testing::endlessBody(64u << 20);
    return response;
  });
  Result<std::vector<std::uint8_t>> payload = downloadPayload(offerFor(server.url("/huge.zip")));
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error().kind, kHttpErrorBodyLimit);
  EXPECT_EQ(payload.error().message, "error reading the response body from url (" + server.url("/huge.zip") +
                                         "): the body is larger than 1073741824 bytes");
}

TEST_F(ReleaseDownload, StopsAnEndlessReleaseAtTheBound) {
  TestServer server([](const TestRequest&) {
    TestResponse response{200, "OK", {}, "", true};
    response.stream = testing::endlessBody(64u << 20);
    return response;
  });
  Result<std::vector<std::uint8_t>> payload = downloadPayload(offerFor(server.url("/endless.zip")), 2u << 20);
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error().kind, kHttpErrorBodyLimit);
  EXPECT_TRUE(testing::eventually([&] { return server.streamsCut() == 1; })) << "the server is still sending";
}

TEST_F(ReleaseDownload, RefusesARedirectFromHttpsToHttp) {
  TestServer plain([](const TestRequest&) { return TestResponse{200, "OK", {}, "release"}; });
  TestServer secure(
      [&](const TestRequest&) {
        return TestResponse{302, "Found", {{"Location", plain.url("/release.zip")}}, ""};
      },
      testing::trustedTls());
  UpdateOffer offer = offerFor(secure.url("/release.zip"));
  offer.configureClient = [](HttpClientSettings& settings) {
    settings.caFile = testing::TestCertificates::get().caFile().string();
  };
  Result<std::vector<std::uint8_t>> payload = downloadPayload(offer);
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error().kind, kHttpErrorRedirect);
  EXPECT_TRUE(plain.requests().empty());
}

} // namespace
} // namespace palmora
