// Revocation of the update server's certificate, against real parts: servers on 127.0.0.1
// stapling answers made by `openssl ocsp`, and `openssl ocsp` as the responder the certificates
// name.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/update/http_test_servers.h"
#include "tests/update/revocation_test_pki.h"
#include "update/http_client.h"

namespace palmora {
namespace {

using testing::RevocationPki;
using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;
using Cert = RevocationPki::Cert;

class Revocation : public ::testing::Test {
protected:
  static void SetUpTestSuite() { pki_ = new RevocationPki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }

  // A GET through a client that trusts the test CA, with a short budget for the checks.
  Result<HttpResponse> get(const TestServer& server, bool acceptInvalidCerts = false) const {
    HttpClientSettings settings;
    settings.acceptInvalidCerts = acceptInvalidCerts;
    settings.caFile = pki_->caFile().string();
    settings.revocationTimeout = std::chrono::milliseconds(1500);
    return httpGet(settings, server.url("/latest.json"));
  }

  static RevocationPki* pki_;
  testing::ScopedEnvironment noProxies_ = testing::withoutProxyVariables();
};
RevocationPki* Revocation::pki_ = nullptr;

TestResponse ok() {
  return TestResponse{200, "OK", {}, "manifest"};
}

TEST_F(Revocation, RefusesOnlyACertificateKnownToBeRevoked) {
  struct Case {
    std::string name;
    Cert cert;
    std::string staple;
    bool accepted;
    bool responderAsked;
  };
  const std::vector<Case> cases = {
      {"responder says good", Cert::Good, "", true, true},
      {"responder says revoked", Cert::Revoked, "", false, true},
      {"stapled good", Cert::Good, pki_->staple(Cert::Good), true, false},
      {"stapled revoked", Cert::Revoked, pki_->staple(Cert::Revoked), false, false},
      {"stapled good decides over the responder", Cert::Revoked, pki_->staple(Cert::Revoked, true), true,
       false},
      {"stapled revoked decides over the responder", Cert::Good, pki_->staple(Cert::Good, true), false,
       false},
      {"stapled revoked without a responder", Cert::NoResponder, pki_->staple(Cert::NoResponder, true), false,
       false},
      {"staple of a stranger, responder says revoked", Cert::Revoked,
       pki_->staple(Cert::Revoked, false, true), false, true},
      {"staple that is no answer, responder says revoked", Cert::Revoked, "not an OCSP response", false,
       true},
      {"staple about another certificate, responder says revoked", Cert::Revoked, pki_->staple(Cert::Good),
       false, true},
      {"no staple and no responder", Cert::NoResponder, "", true, false},
      {"responder unreachable", Cert::Unreachable, "", true, false},
      {"responder never answers", Cert::Silent, "", true, false},
      {"two responders that never answer", Cert::TwoSilent, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t asked = pki_->responderRequests();
    TestServer server([](const TestRequest&) { return ok(); }, pki_->server(c.cert, c.staple));
    Result<HttpResponse> response = get(server);
    EXPECT_EQ(response.ok(), c.accepted) << (response.ok() ? "" : response.error().message);
    EXPECT_EQ(server.statusRequests(), 1) << "the client asks for a stapled answer";
    EXPECT_EQ(pki_->responderRequests() - asked, c.responderAsked ? 1u : 0u);
    if (c.accepted) {
      EXPECT_EQ(server.requests().size(), 1u);
    } else {
      EXPECT_EQ(response.error().kind, kHttpErrorTls);
      EXPECT_EQ(response.error().message, "error sending request for url (" + server.url("/latest.json") +
                                              "): the server's certificate is revoked");
      EXPECT_TRUE(server.requests().empty()) << "nothing was sent over the refused connection";
    }
  }
}

TEST_F(Revocation, IsCheckedWithEitherTlsVersion) {
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    for (const bool stapled : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (stapled ? " stapled" : " asked"));
      testing::TestServerOptions options =
          pki_->server(Cert::Revoked, stapled ? pki_->staple(Cert::Revoked) : "");
      options.minTls = options.maxTls = version;
      TestServer server([](const TestRequest&) { return ok(); }, options);
      Result<HttpResponse> response = get(server);
      ASSERT_FALSE(response.ok());
      EXPECT_EQ(response.error().kind, kHttpErrorTls);
    }
  }
}

TEST_F(Revocation, IsNotCheckedWhenCertificatesAreNotChecked) {
  const std::size_t asked = pki_->responderRequests();
  TestServer server([](const TestRequest&) { return ok(); },
                    pki_->server(Cert::Revoked, pki_->staple(Cert::Revoked)));
  Result<HttpResponse> response = get(server, true);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(pki_->responderRequests(), asked);
}

TEST_F(Revocation, IsCheckedOncePerConnectionAcrossRedirects) {
  const std::size_t asked = pki_->responderRequests();
  TestServer server(
      [](const TestRequest& request) {
        if (request.target == "/latest.json")
          return TestResponse{302, "Found", {{"Location", "/moved.json"}}, ""};
        return ok();
      },
      pki_->server(Cert::Good));
  Result<HttpResponse> response = get(server);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(pki_->responderRequests() - asked, 1u);
}

} // namespace
} // namespace palmora
