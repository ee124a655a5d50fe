/*
 * Tests how the update check asks its endpoints and what it makes of their answers. Each test
 * starts local HTTP servers whose handlers come from `answering`, points an `UpdateClient` from
 * `clientFor` at them, and runs `checkForUpdate`. The response helpers `answer`, `cutShort` and
 * `endless` build well-formed, truncated and oversized answers. The tests cover the request's
 * shape (placeholders, headers, proxy, TLS), the order in which endpoints are tried and which
 * error survives, the choice of platform key, the version rule, and what the offer carries. Every
 * fixture clears the machine's proxy variables for as long as each test lives.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/update/http_test_servers.h"
#include "update/update_check.h"

namespace palmora {
namespace {

using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;

// The reason phrase follows the status, and any status without a phrase of its own gets "Error"
// (500 gives "500 Error"). A Content-Type header is sent even with an empty 204 or 404 body.
TestResponse answer(int status, std::string body = "", std::string contentType = "application/json") {
  const char* reason = status == 200   ? "OK"
                       : status == 204 ? "No Content"
                       : status == 404 ? "Not Found"
                                       : "Error";
  return TestResponse{status, reason, {{"Content-Type", std::move(contentType)}}, std::move(body), false};
}

// A 2xx answer whose connection closes before the announced length has arrived.
TestResponse cutShort(const std::string& body) {
  // The body is cut in half while Content-Length still announces the full size, and `close` ends
  // the connection. A 100-byte manifest therefore sends 50 bytes under "Content-Length: 100", so
  // the client runs out of data before the length is reached.
  TestResponse response = answer(200, body.substr(0, body.size() / 2));
  response.headers.emplace_back("Content-Length", std::to_string(body.size()));
  response.close = true;
  return response;
}

// A 2xx answer whose body goes on far past any manifest, with or without a Content-Length.
TestResponse endless(std::optional<std::string> contentLength = std::nullopt) {
  // The stream is 64u << 20 = 67108864 bytes of '['. That is 16 times kManifestBodyLimit (4 MiB).
  // Without a length the body is sent chunked, and with "8000000000" the announced length is
  // already past the bound.
  TestResponse response = answer(200);
  if (contentLength)
    response.headers.emplace_back("Content-Length", *contentLength);
  else
    response.chunked = true;
  response.stream = testing::endlessBody(64u << 20, '[');
  return response;
}

// Answers each request target from the table; 404 for any other.
TestServer::Handler answering(std::map<std::string, TestResponse> table) {
  // The table is moved into the handler. A target that is found returns a copy of its response, so
  // repeated requests for the same target get the same answer.
  return [table = std::move(table)](const TestRequest& request) {
    auto found = table.find(request.target);
    return found != table.end() ? found->second : answer(404);
  };
}

// The checks see no proxy of the machine they run on.
class WithoutProxies : public ::testing::Test {
  // As a member, the cleared environment lasts for each whole test, so every check in a test runs
  // without proxies taken from the host.
  testing::ScopedEnvironment noProxies_ = testing::withoutProxyVariables();
};
// These five fixtures share the proxy clearing and differ only in name, which groups the tests.
class UpdateCheckRequest : public WithoutProxies {};
class UpdateCheckEndpoints : public WithoutProxies {};
class UpdateCheckPlatform : public WithoutProxies {};
class UpdateCheckVersion : public WithoutProxies {};
class UpdateCheckOffer : public WithoutProxies {};

// The version and the platforms JSON are pasted in as raw text without escaping. The fixed notes
// and pub_date are what CarriesCopiesOfTheClient expects to find in the offer.
std::string manifestFor(const std::string& version, const std::string& platforms) {
  return R"({"version": ")" + version +
         R"(", "notes": "Notes", "pub_date": "2026-12-01T10:00:00Z", "platforms": )" + platforms + "}";
}

std::string entry(const std::string& name) {
  return R"({"url": "https://dl.example/)" + name + R"(", "signature": "sig-)" + name + R"("})";
}

// Holds both the plain key and the nsis key. With the default nsis bundle the nsis entry wins, as
// PrefersTheBundleKey shows.
const std::string kBothKeys = manifestFor("1.0.2", R"({"windows-x86_64": )" + entry("plain") +
                                                       R"(, "windows-x86_64-nsis": )" + entry("nsis") + "}");

// Well-formed JSON with a version and a top-level url/signature pair, whose pub_date has month 13.
// Decoding therefore fails on a value range, not on syntax.
const std::string kThirteenthMonth =
    R"({"version": "1.0.2", "pub_date": "2026-13-01T00:00:00Z", "url": "https://a.example/", "signature": "s"})";

// Every endpoint is unwrapped, so each one must parse. An empty list is used by helpers that set
// the endpoint themselves. The running version 1.0.1 makes the 1.0.2 manifests newer.
UpdateClient clientFor(const std::vector<std::string>& endpoints) {
  UpdateClient client;
  for (const std::string& endpoint : endpoints)
    client.endpoints.push_back(Url::parse(endpoint).unwrap());
  client.settings.endpoints = client.endpoints;
  client.settings.pubkey = "key";
  client.runningVersion = parseSemVer("1.0.1").unwrap();
  client.productName = "Palmora";
  client.processArguments = {"/opt/palmora/palmora", "--flag"};
  return client;
}

using CheckResult = Result<std::optional<UpdateOffer>>;

// The offer, failing the test when the check gave an error or no update.
UpdateOffer offerOf(const CheckResult& result) {
  // ADD_FAILURE records the failure without returning. The empty UpdateOffer below then makes the
  // later expectations fail on empty fields instead of dereferencing a missing value.
  if (!result)
    ADD_FAILURE() << "error: " << result.error().message;
  if (result && !*result)
    ADD_FAILURE() << "no update";
  return result && *result ? **result : UpdateOffer{};
}

// A success returns the "(no error)" marker instead of calling error(), so comparisons against it
// fail readably.
std::string errorOf(const CheckResult& result) {
  return result ? "(no error)" : result.error().message;
}

// Asks one server at `path` and returns the request target it received.
std::string targetRequestedFor(const std::string& path, UpdateClient client) {
  // The empty table answers 404 to every request. The check's result is ignored and only the
  // target the server saw matters. Zero or several requests give "(not asked once)".
  TestServer server(answering({}));
  client.endpoints = {Url::parse(server.url(path)).unwrap()};
  (void)checkForUpdate(client);
  return server.requests().size() == 1 ? server.requests()[0].target : "(not asked once)";
}

// With the defaults the placeholders become target "windows", arch "x86_64", bundle "nsis" and
// version "1.0.1". Every occurrence is filled, repeats included, in both path and query.
TEST_F(UpdateCheckRequest, FillsPlaceholdersInPathAndQuery) {
  EXPECT_EQ(targetRequestedFor("/{{target}}/{{arch}}/{{current_version}}/latest.json?bundle={{bundle_type}}"
                               "&t={{target}}&v={{current_version}}&a={{arch}}",
                               clientFor({})),
            "/windows/x86_64/1.0.1/latest.json?bundle=nsis&t=windows&v=1.0.1&a=x86_64");
}

// The '+' of the build metadata becomes %2B in both the path and the query.
TEST_F(UpdateCheckRequest, PercentEncodesBuildMetadataOfTheRunningVersion) {
  UpdateClient client = clientFor({});
  client.runningVersion = parseSemVer("1.0.1+build.5").unwrap();
  EXPECT_EQ(targetRequestedFor("/{{current_version}}/latest.json?v={{current_version}}", client),
            "/1.0.1%2Bbuild.5/latest.json?v=1.0.1%2Bbuild.5");
}

TEST_F(UpdateCheckRequest, FillsTheTargetOverride) {
  UpdateClient client = clientFor({});
  client.target = "win-beta";
  EXPECT_EQ(targetRequestedFor("/{{target}}/latest.json?t={{target}}", client),
            "/win-beta/latest.json?t=win-beta");
}

// Exactly three headers are expected, namely Accept, User-Agent and Host, so any other header the
// check added would fail the size check.
TEST_F(UpdateCheckRequest, SendsAcceptJsonAndTheUpdaterUserAgentOnly) {
  TestServer server(answering({{"/latest.json", answer(204)}}));
  (void)checkForUpdate(clientFor({server.url("/latest.json")}));
  ASSERT_EQ(server.requests().size(), 1u);
  const TestRequest request = server.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), std::string(kUpdaterUserAgent));
  EXPECT_TRUE(request.header("Host"));
  EXPECT_EQ(request.headers.size(), 3u) << ::testing::PrintToString(request.headers);
}

// A lower-case "accept" in client.headers takes the place of the default Accept instead of being
// sent next to it. Both spellings are counted to prove that only one is sent.
TEST_F(UpdateCheckRequest, ExtraHeadersAreSentAndKeepTheirOwnAccept) {
  TestServer server(answering({{"/latest.json", answer(204)}}));
  UpdateClient client = clientFor({server.url("/latest.json")});
  client.headers = {{"accept", "text/plain"}, {"X-Channel", "beta"}};
  (void)checkForUpdate(client);
  ASSERT_EQ(server.requests().size(), 1u);
  const TestRequest request = server.requests()[0];
  EXPECT_EQ(request.header("Accept"), "text/plain");
  EXPECT_EQ(request.header("X-Channel"), "beta");
  int accepts = 0;
  for (const auto& [name, value] : request.headers)
    accepts += name == "Accept" || name == "accept";
  EXPECT_EQ(accepts, 1);
}

// The fixture has cleared the proxy variables, and HTTP_PROXY is set again only for this test's
// scope. A Via header proves that the request went through the proxy.
TEST_F(UpdateCheckRequest, GoesThroughTheProxyOfTheEnvironment) {
  testing::TinyProxy proxy;
  TestServer server(answering({{"/latest.json", answer(204)}}));
  testing::ScopedEnvironment environment{{"HTTP_PROXY", proxy.url()}};
  CheckResult result = checkForUpdate(clientFor({server.url("/latest.json")}));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].header("Via")) << "tinyproxy marks what it forwards";
}

// Filling target "bad host" makes the first endpoint unparsable. The check fails with the same
// error Url::parse gives, and it never moves on to the second endpoint.
TEST_F(UpdateCheckRequest, UnparsableFilledEndpointEndsTheCheckAtOnce) {
  TestServer server(answering({}));
  UpdateClient client = clientFor({"http://{{target}}.invalid/latest.json", server.url("/latest.json")});
  client.target = "bad host";
  CheckResult result = checkForUpdate(client);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Url::parse("http://bad host.invalid/latest.json").error());
  EXPECT_TRUE(server.requests().empty());
}

// Requesting invalid hostnames to be accepted is expected to make building the HTTP client fail
// with kHttpErrorBuilder before any endpoint is asked.
TEST_F(UpdateCheckRequest, UnbuildableHttpClientEndsTheCheckAtOnce) {
  TestServer server(answering({}));
  UpdateClient client = clientFor({server.url("/latest.json"), server.url("/other.json")});
  client.settings.dangerousAcceptInvalidHostnames = true;
  CheckResult result = checkForUpdate(client);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, kHttpErrorBuilder);
  EXPECT_TRUE(server.requests().empty());
}

// The self-signed certificate is first refused with a TLS error. The same client then gets through
// once dangerousAcceptInvalidCerts is set.
TEST_F(UpdateCheckRequest, CertificateSwitchReachesTheRequest) {
  const auto& certificates = testing::TestCertificates::get();
  TestServer server(answering({{"/latest.json", answer(200, kBothKeys)}}),
                    testing::tlsOptions(certificates.selfSignedCert(), certificates.selfSignedKey()));
  UpdateClient client = clientFor({server.url("/latest.json")});
  CheckResult refused = checkForUpdate(client);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, kHttpErrorTls);
  client.settings.dangerousAcceptInvalidCerts = true;
  EXPECT_EQ(offerOf(checkForUpdate(client)).version, "1.0.2");
}

// Two endpoints on two servers; each row gives their answers and what the check returns.
struct SequenceCase {
  std::string name;
  TestResponse first;
  TestResponse second;
  std::string expected; // "offer", "no update", or the beginning of the error
  // Whether the second server must receive exactly one request (true) or none (false).
  bool secondAsked;
};

// Non-2xx statuses and manifests that decode but are invalid move on to the next endpoint. A 204
// ends the check with no update. An empty, HTML or cut-short body ends it with an error. A 404
// after an error keeps the earlier error, for example the missing version. When both endpoints
// fail on status, the generic message is given.
TEST_F(UpdateCheckEndpoints, AreTriedInOrderByTheirAnswers) {
  const std::string valid = manifestFor("1.0.2", R"({"windows-x86_64": )" + entry("second") + "}");
  const std::string noVersion = R"({"url": "https://a.example/", "signature": "s"})";
  const SequenceCase cases[] = {
      {"500 then valid", answer(500, "oops"), answer(200, valid), "offer", true},
      {"404 then valid", answer(404), answer(200, valid), "offer", true},
      {"204 first", answer(204), answer(200, valid), "no update", false},
      {"empty body first", answer(200), answer(200, valid), "error decoding response body", false},
      {"html first", answer(200, "<html></html>", "text/html"), answer(200, valid),
       "error decoding response body", false},
      {"body cut short first", cutShort(valid), answer(200, valid), "error reading the response body", false},
      {"missing version then 404", answer(200, noVersion), answer(404), "missing field `version`", true},
      {"missing version then valid", answer(200, noVersion), answer(200, valid), "offer", true},
      {"thirteenth month then valid", answer(200, kThirteenthMonth), answer(200, valid), "offer", true},
      {"thirteenth month then 404", answer(200, kThirteenthMonth), answer(404),
       "invalid value for `pub_date`: the month 13 is out of range (1 to 12)", true},
      {"500 then 404", answer(500), answer(404), "Could not fetch a valid release JSON from the remote",
       true},
      {"endless body then valid", endless(), answer(200, valid), "offer", true},
      {"far too long then valid", endless("8000000000"), answer(200, valid), "offer", true},
      {"endless body then 404", endless(), answer(404), "error reading the response body", true},
  };
  // Each row gets new servers, so the request counts start at zero.
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer first(answering({{"/latest.json", c.first}}));
    TestServer second(answering({{"/latest.json", c.second}}));
    CheckResult result = checkForUpdate(clientFor({first.url("/latest.json"), second.url("/latest.json")}));
    if (c.expected == "offer") {
      EXPECT_EQ(offerOf(result).downloadUrl.href(), "https://dl.example/second");
    } else if (c.expected == "no update") {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_FALSE(*result);
    } else {
      // Only the start of the message is compared, for as many characters as the expected text
      // has.
      EXPECT_EQ(errorOf(result).substr(0, c.expected.size()), c.expected);
    }
    EXPECT_EQ(first.requests().size(), 1u);
    EXPECT_EQ(second.requests().size(), c.secondAsked ? 1u : 0u);
  }
}

TEST_F(UpdateCheckEndpoints, AManifestPastTheBoundFailsOnlyItsEndpoint) {
  // The bound is 4u << 20 = 4194304 bytes, the number the error message states. The 64 MiB stream
  // passes it.
  ASSERT_EQ(kManifestBodyLimit, 4u << 20);
  TestServer first(answering({{"/latest.json", endless()}}));
  TestServer second(answering({}));
  CheckResult result = checkForUpdate(clientFor({first.url("/latest.json"), second.url("/latest.json")}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, kHttpErrorBodyLimit);
  EXPECT_EQ(result.error().message, "error reading the response body from url (" + first.url("/latest.json") +
                                        "): the body is larger than 4194304 bytes");
  EXPECT_EQ(second.requests().size(), 1u);
  // The client stops reading at the bound while the server is still sending. Cutting that stream
  // happens apart from the check's return, so it is polled for.
  EXPECT_TRUE(testing::eventually([&] { return first.streamsCut() == 1; })) << "the server is still sending";
}

// The first endpoint, over TLS, answers 307 pointing to a plain-HTTP server. The check refuses to
// follow the redirect, so the plain server is never asked in either pass, and the second endpoint
// is still tried.
TEST_F(UpdateCheckEndpoints, ARedirectFromHttpsToHttpFailsItsEndpoint) {
  const std::string valid = manifestFor("1.0.2", R"({"windows-x86_64": )" + entry("second") + "}");
  TestServer plain(answering({{"/latest.json", answer(200, valid)}}));
  TestServer first(
      [&](const TestRequest&) {
        return TestResponse{307, "Temporary Redirect", {{"Location", plain.url("/latest.json")}}, ""};
      },
      testing::trustedTls());
  // The redirecting server lives through both passes, while a new second server is made for each
  // pass.
  for (const bool secondServes : {false, true}) {
    SCOPED_TRACE(secondServes ? "second endpoint serves" : "second endpoint answers 404");
    TestServer second(answering({{"/latest.json", secondServes ? answer(200, valid) : answer(404)}}));
    UpdateClient client = clientFor({first.url("/latest.json"), second.url("/latest.json")});
    // Trusting the test CA lets the TLS handshake with the first server succeed, so the failure is
    // the redirect and not the certificate.
    client.configureClient = [](HttpClientSettings& settings) {
      settings.caFile = testing::TestCertificates::get().caFile().string();
    };
    CheckResult result = checkForUpdate(client);
    if (secondServes) {
      EXPECT_EQ(offerOf(result).downloadUrl.href(), "https://dl.example/second");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, kHttpErrorRedirect);
    }
    EXPECT_EQ(second.requests().size(), 1u);
  }
  EXPECT_TRUE(plain.requests().empty());
}

// Nothing is started on this loopback port, so a connection to it is refused.
std::string refusingEndpoint() {
  return "http://127.0.0.1:" + std::to_string(testing::freeLoopbackPort()) + "/latest.json";
}

// The connect error of the first endpoint is what the check returns, even though a 404 from the
// second endpoint comes later.
TEST_F(UpdateCheckEndpoints, RefusedConnectionIsRememberedPast404) {
  TestServer second(answering({}));
  CheckResult result = checkForUpdate(clientFor({refusingEndpoint(), second.url("/latest.json")}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, kHttpErrorConnect);
  EXPECT_EQ(second.requests().size(), 1u);
}

TEST_F(UpdateCheckEndpoints, ValidManifestClearsAnEarlierError) {
  TestServer second(answering({{"/latest.json", answer(200, kBothKeys)}}));
  EXPECT_EQ(offerOf(checkForUpdate(clientFor({refusingEndpoint(), second.url("/latest.json")}))).version,
            "1.0.2");
}

// A manifest that fails to decode does replace the remembered connect error, unlike a 404.
TEST_F(UpdateCheckEndpoints, LaterInvalidManifestReplacesTheRememberedError) {
  TestServer second(answering({{"/latest.json", answer(200, kThirteenthMonth)}}));
  EXPECT_EQ(errorOf(checkForUpdate(clientFor({refusingEndpoint(), second.url("/latest.json")}))),
            "invalid value for `pub_date`: the month 13 is out of range (1 to 12)");
}

// One endpoint serving `manifest`.
CheckResult checkWith(const std::string& manifest, UpdateClient client = clientFor({})) {
  // The server serves `manifest` only at /latest.json, and the client's endpoints are replaced by
  // that one URL.
  TestServer server(answering({{"/latest.json", answer(200, manifest)}}));
  client.endpoints = {Url::parse(server.url("/latest.json")).unwrap()};
  return checkForUpdate(client);
}

// The announced "v1.0.2" is accepted, and the offer carries the version as "1.0.2".
TEST_F(UpdateCheckPlatform, TakesThePlainKeyWhenNoBundleKeyExists) {
  UpdateOffer offer =
      offerOf(checkWith(manifestFor("v1.0.2", R"({"windows-x86_64": )" + entry("plain") + "}")));
  EXPECT_EQ(offer.version, "1.0.2");
  EXPECT_EQ(offer.downloadUrl.href(), "https://dl.example/plain");
  EXPECT_EQ(offer.signature, "sig-plain");
}

TEST_F(UpdateCheckPlatform, PrefersTheBundleKey) {
  UpdateOffer offer = offerOf(checkWith(kBothKeys));
  EXPECT_EQ(offer.downloadUrl.href(), "https://dl.example/nsis");
  EXPECT_EQ(offer.signature, "sig-nsis");
}

// Without a platforms object the top-level url/signature pair is used, even under a target
// override.
TEST_F(UpdateCheckPlatform, TakesTheTopLevelPairWithoutPlatforms) {
  const std::string manifest =
      R"({"version": "1.0.2", "url": "https://dl.example/any", "signature": "sig-any"})";
  UpdateOffer offer = offerOf(checkWith(manifest));
  EXPECT_EQ(offer.downloadUrl.href(), "https://dl.example/any");
  EXPECT_EQ(offer.signature, "sig-any");
  UpdateClient overridden = clientFor({});
  overridden.target = "macos-aarch64";
  EXPECT_EQ(offerOf(checkWith(manifest, overridden)).downloadUrl.href(), "https://dl.example/any");
}

// Keys match case-sensitively, so "Windows-x86_64" is not found. The missing key is an error only
// when there is an update: the same version 1.0.1 ends with no update.
TEST_F(UpdateCheckPlatform, MissingKeysFailOnlyForAnUpdate) {
  const std::string others =
      R"({"linux-x86_64": )" + entry("linux") + R"(, "Windows-x86_64": )" + entry("case") + "}";
  EXPECT_EQ(
      errorOf(checkWith(manifestFor("1.0.2", others))),
      "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
      "response `platforms` object");
  CheckResult same = checkWith(manifestFor("1.0.1", others));
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_FALSE(*same);
}

// The override's key is used exactly as given, with no fallback, so "linux" does not find
// "linux-x86_64". The offer's target is the override, whereas the default gives "windows".
TEST_F(UpdateCheckPlatform, TargetOverrideUsesExactlyItsKey) {
  UpdateClient client = clientFor({});
  client.target = "linux-x86_64";
  const std::string linux = manifestFor("1.0.2", R"({"linux-x86_64": )" + entry("linux") + "}");
  UpdateOffer offer = offerOf(checkWith(linux, client));
  EXPECT_EQ(offer.downloadUrl.href(), "https://dl.example/linux");
  EXPECT_EQ(offer.target, "linux-x86_64");
  client.target = "linux";
  EXPECT_EQ(errorOf(checkWith(linux, client)),
            "the platform `linux` was not found in the response `platforms` object");
}

// Nsis and Msi add their suffixed key ahead of the plain key, while Pacman and no bundle give only
// the plain key. Pacman fills {{bundle_type}} as "unknown". Braces encoded as upper-case %7B/%7D
// are matched as placeholders too.
TEST(UpdateCheckKeys, FollowTheBundleKind) {
  using Keys = std::vector<std::string>;
  EXPECT_EQ(fallbackPlatformKeys("windows", "x86_64", BundleKind::Nsis),
            (Keys{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(fallbackPlatformKeys("windows", "x86_64", BundleKind::Msi),
            (Keys{"windows-x86_64-msi", "windows-x86_64"}));
  EXPECT_EQ(fallbackPlatformKeys("windows", "x86_64", BundleKind::Pacman), (Keys{"windows-x86_64"}));
  EXPECT_EQ(fallbackPlatformKeys("windows", "x86_64", std::nullopt), (Keys{"windows-x86_64"}));
  const SemVer version = parseSemVer("1.0.1").unwrap();
  EXPECT_EQ(fillEndpointPlaceholders("https://u.example/?b={{bundle_type}}", version, "windows", "x86_64",
                                     BundleKind::Pacman),
            "https://u.example/?b=unknown");
  EXPECT_EQ(fillEndpointPlaceholders("https://u.example/%7B%7Bbundle_type%7D%7D", version, "windows",
                                     "x86_64", BundleKind::Msi),
            "https://u.example/msi");
  // One pass per placeholder, in a fixed order: a value may hold a placeholder that is filled
  // later, never one that was filled before.
  EXPECT_EQ(fillEndpointPlaceholders("https://u.example/?t={{target}}", version,
                                     "{{current_version}}-{{arch}}-{{target}}", "x86_64", std::nullopt),
            "https://u.example/?t={{current_version}}-x86_64-{{target}}");
  // The target value "{{bundle_type}}" is filled by the later bundle pass, so it ends as "nsis".
  EXPECT_EQ(fillEndpointPlaceholders("https://u.example/%7B%7Btarget%7D%7D", version, "{{bundle_type}}",
                                     "x86_64", BundleKind::Nsis),
            "https://u.example/nsis");
  // Placeholders are matched case-sensitively.
  EXPECT_EQ(fillEndpointPlaceholders("https://u.example/?t={{Target}}&a=%7b%7barch%7d%7d", version, "windows",
                                     "x86_64", std::nullopt),
            "https://u.example/?t={{Target}}&a=%7b%7barch%7d%7d");
}

struct RuleCase {
  std::string announced;
  // std::nullopt leaves the client's default rule in place.
  std::optional<VersionRule> rule;
  bool offered;
};

// With the default rule, 1.0.0 and 1.0.1-rc.1 rank below 1.0.1 and are not offered, while 1.0.1+1
// and 1.0.2-beta are offered. AnyDifferent offers 1.0.0 but never the equal 1.0.1.
TEST_F(UpdateCheckVersion, OffersOnlyWhatTheRuleAccepts) {
  const RuleCase cases[] = {
      {"1.0.1", std::nullopt, false},
      {"1.0.1", VersionRule::AnyDifferent, false},
      {"1.0.0", std::nullopt, false},
      {"1.0.0", VersionRule::NewerOnly, false},
      {"1.0.0", VersionRule::AnyDifferent, true},
      {"1.0.1+1", std::nullopt, true},
      {"1.0.1+1", VersionRule::AnyDifferent, true},
      {"1.0.2-beta", std::nullopt, true},
      {"1.0.1-rc.1", std::nullopt, false},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.announced);
    UpdateClient client = clientFor({});
    client.versionRule = c.rule;
    CheckResult result = checkWith(R"({"version": ")" + c.announced +
                                       R"(", "url": "https://dl.example/any", "signature": "s"})",
                                   client);
    ASSERT_TRUE(result) << result.error().message;
    // The check must succeed, and the optional tells whether an update was offered.
    EXPECT_EQ(result->has_value(), c.offered);
  }
}

// The hook and the configure callback capture local counters by reference, so calling the copies
// held in the offer shows that they reach the client's callables. configureClient runs once during
// the check, which makes the later count 2. relaunchAfterInstall is true without the client
// setting it.
TEST_F(UpdateCheckOffer, CarriesCopiesOfTheClient) {
  UpdateClient client = clientFor({});
  client.headers = {{"X-Channel", "beta"}};
  client.installerArgs = {"/D=C:\\Palmora"};
  client.settings.requireSignedVersion = true;
  int hookRuns = 0;
  client.beforeExit = [&hookRuns] { ++hookRuns; };
  client.proxy = Url::parse("http://proxy.example:3128/").unwrap();
  client.noProxy = true;
  int configured = 0;
  client.configureClient = [&configured](HttpClientSettings&) { ++configured; };
  client.timeout = std::chrono::seconds(30);
  UpdateOffer offer = offerOf(checkWith(kBothKeys, client));
  EXPECT_EQ(configured, 1) << "the check's one request is configured by it too";
  EXPECT_EQ(offer.runningVersion, "1.0.1");
  EXPECT_EQ(offer.version, "1.0.2");
  EXPECT_EQ(offer.target, "windows");
  EXPECT_EQ(offer.notes, "Notes");
  EXPECT_EQ(offer.pubDate, "2026-12-01T10:00:00Z");
  EXPECT_EQ(offer.rawManifest, nlohmann::ordered_json::parse(kBothKeys));
  EXPECT_EQ(offer.headers, client.headers);
  EXPECT_EQ(offer.settings, client.settings);
  EXPECT_EQ(offer.productName, "Palmora");
  EXPECT_EQ(offer.installerArgs, client.installerArgs);
  EXPECT_EQ(offer.processArguments, client.processArguments);
  EXPECT_TRUE(offer.relaunchAfterInstall);
  ASSERT_TRUE(offer.beforeExit);
  offer.beforeExit();
  EXPECT_EQ(hookRuns, 1);
  EXPECT_EQ(offer.proxy, client.proxy);
  EXPECT_TRUE(offer.noProxy);
  ASSERT_TRUE(offer.configureClient);
  HttpClientSettings settings;
  offer.configureClient(settings);
  EXPECT_EQ(configured, 2);
  EXPECT_FALSE(offer.timeout) << "the time-out stays with the client";
}

} // namespace
} // namespace palmora
