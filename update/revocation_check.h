#pragma once
// Revocation of the update server's end certificate, checked during the TLS handshake.
//
// A stapled OCSP response that the server sends with its certificate decides when it is usable;
// otherwise the OCSP responders named in the certificate's Authority Information Access are
// asked over http. All asking of one request shares one time budget. Only "revoked" fails the
// handshake: no responder, a responder that cannot be reached or does not answer in time, and an
// answer that cannot be used leave the status undetermined, which is accepted.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "update/proxy_settings.h"

// OpenSSL's types, as its headers name them.
struct ssl_st;
struct stack_st_X509;
struct x509_st;
struct x509_store_st;

namespace palmora {

enum class RevocationStatus { Good, Revoked, Unknown };

// The checks of one request: its budget and what they found. Lives as long as the request.
class RevocationCheck {
public:
  RevocationCheck(std::chrono::milliseconds budget, const ProxySettings* proxies)
      : left_(budget), proxies_(proxies) {}

  // Arms a TLS context (an OpenSSL SSL_CTX) so that its handshakes ask for a stapled response
  // and check the end certificate before they complete.
  void arm(void* sslContext);

  // A handshake failed because the certificate was found revoked.
  bool foundRevoked() const { return revoked_; }

  // What is left of the budget.
  std::chrono::milliseconds left() const { return left_; }

private:
  static int onStatus(::ssl_st* ssl, void* self);
  RevocationStatus check(::ssl_st* ssl);
  RevocationStatus askResponders(::x509_st* certificate, ::x509_st* issuer, ::stack_st_X509* chain,
                                 ::x509_store_st* store);
  std::vector<std::uint8_t> post(const std::string& url, const std::vector<std::uint8_t>& body);

  std::chrono::milliseconds left_;
  const ProxySettings* proxies_;
  bool revoked_ = false;
};

} // namespace palmora
