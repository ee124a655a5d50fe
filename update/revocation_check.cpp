/*
 * Checks during the TLS handshake whether the server certificate has been revoked, using OCSP. arm
 * asks servers to staple a status and registers onStatus with this object as its argument.
 * onStatus fails the handshake only when check finds Revoked, recording that in revoked_. check
 * reads the stapled answer first and otherwise posts to the certificate's responders over plain
 * http through curl, spending the time budget left_ across those posts. Every case that cannot be
 * decided yields Unknown, which lets the handshake go on.
 */
#include "update/revocation_check.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

#include "update/request_url.h"
#include "update/update_limits.h"

namespace palmora {
namespace {

using Clock = std::chrono::steady_clock;

// Clocks of servers and clients differ a little; an answer is not refused for that.
constexpr long kClockSkewSeconds = 300;

// Adapts an OpenSSL free function into a unique_ptr deleter, so each object is released on every
// return path.
template <class T, void (*Free)(T*)> struct Freer {
  void operator()(T* p) const { Free(p); }
};
using OcspResponse = std::unique_ptr<OCSP_RESPONSE, Freer<OCSP_RESPONSE, OCSP_RESPONSE_free>>;
using OcspBasic = std::unique_ptr<OCSP_BASICRESP, Freer<OCSP_BASICRESP, OCSP_BASICRESP_free>>;
using OcspRequest = std::unique_ptr<OCSP_REQUEST, Freer<OCSP_REQUEST, OCSP_REQUEST_free>>;
using OcspCertId = std::unique_ptr<OCSP_CERTID, Freer<OCSP_CERTID, OCSP_CERTID_free>>;

// X509_get1_ocsp returns a string stack that is released with X509_email_free.
void freeUrls(STACK_OF(OPENSSL_STRING) * urls) {
  X509_email_free(urls);
}
using UrlList = std::unique_ptr<STACK_OF(OPENSSL_STRING), Freer<STACK_OF(OPENSSL_STRING), freeUrls>>;

// The status a DER-encoded OCSP answer gives `certificate`, Unknown unless the answer is
// usable: successful, signed by the issuer or by a responder the issuer delegated to, current,
// and about this very certificate.
RevocationStatus readAnswer(const std::uint8_t* der, std::size_t length, X509* certificate, X509* issuer,
                            STACK_OF(X509) * chain, X509_STORE* store) {
  const unsigned char* at = der;
  // d2i advances at. A parse failure, or any response status other than successful, gives Unknown.
  OcspResponse response(d2i_OCSP_RESPONSE(nullptr, &at, static_cast<long>(length)));
  if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
    return RevocationStatus::Unknown;
  OcspBasic basic(OCSP_response_get1_basic(response.get()));
  // With flags 0, the answer's signer must chain to the handshake's trust store.
  if (!basic || OCSP_basic_verify(basic.get(), chain, store, 0) <= 0)
    return RevocationStatus::Unknown;
  // The answer names the certificate by hashes of an algorithm of the responder's choosing.
  for (int i = 0; i < OCSP_resp_count(basic.get()); ++i) {
    // Each single response names its certificate with a hash algorithm of its own, so this
    // certificate's id is rebuilt with that digest before comparing. Entries with an unreadable or
    // unknown algorithm, or about another certificate, are skipped.
    OCSP_SINGLERESP* single = OCSP_resp_get0(basic.get(), i);
    ASN1_OBJECT* algorithm = nullptr;
    if (OCSP_id_get0_info(nullptr, &algorithm, nullptr, nullptr,
                          const_cast<OCSP_CERTID*>(OCSP_SINGLERESP_get0_id(single))) == 0)
      continue;
    const EVP_MD* digest = EVP_get_digestbyobj(algorithm);
    if (digest == nullptr)
      continue;
    OcspCertId id(OCSP_cert_to_id(digest, certificate, issuer));
    if (!id || OCSP_id_cmp(id.get(), OCSP_SINGLERESP_get0_id(single)) != 0)
      continue;
    int reason = 0;
    ASN1_GENERALIZEDTIME *revokedAt = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
    const int status = OCSP_single_get0_status(single, &reason, &revokedAt, &thisUpdate, &nextUpdate);
    // thisUpdate may lie up to 300 seconds ahead and nextUpdate up to 300 seconds behind; -1 sets
    // no age limit. An out-of-date matching entry ends the search with Unknown rather than trying
    // later entries.
    if (OCSP_check_validity(thisUpdate, nextUpdate, kClockSkewSeconds, -1) == 0)
      return RevocationStatus::Unknown;
    if (status == V_OCSP_CERTSTATUS_REVOKED)
      return RevocationStatus::Revoked;
    return status == V_OCSP_CERTSTATUS_GOOD ? RevocationStatus::Good : RevocationStatus::Unknown;
  }
  return RevocationStatus::Unknown;
}

// This is curl's write callback. Returning 0 instead of the bytes given makes curl abort the
// transfer, which happens once the body would pass kOcspResponseLimit.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<std::vector<std::uint8_t>*>(user);
  const std::size_t length = size * count;
  if (body.size() + length > kOcspResponseLimit)
    return 0;
  body.insert(body.end(), data, data + length);
  return length;
}

} // namespace

// Must run on the SSL_CTX before its handshakes begin. The context keeps a raw pointer to this
// object, which must therefore outlive every connection made with it.
void RevocationCheck::arm(void* sslContext) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_tlsext_status_type(context, TLSEXT_STATUSTYPE_ocsp);
  SSL_CTX_set_tlsext_status_cb(context, &RevocationCheck::onStatus);
  SSL_CTX_set_tlsext_status_arg(context, this);
}

int RevocationCheck::onStatus(SSL* ssl, void* self) {
  auto& check = *static_cast<RevocationCheck*>(self);
  // Returning 1 lets the handshake continue for Good and for Unknown alike.
  if (check.check(ssl) != RevocationStatus::Revoked)
    return 1;
  check.revoked_ = true;
  return 0; // fails the handshake
}

RevocationStatus RevocationCheck::check(SSL* ssl) {
  // Called once the chain has verified: the end certificate first, its issuer next.
  STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl);
  // With fewer than two certificates there is no issuer to build the certificate id from.
  if (chain == nullptr || sk_X509_num(chain) < 2)
    return RevocationStatus::Unknown;
  X509* certificate = sk_X509_value(chain, 0);
  X509* issuer = sk_X509_value(chain, 1);
  X509_STORE* store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl));

  const unsigned char* stapled = nullptr;
  const long stapledLength = SSL_get_tlsext_status_ocsp_resp(ssl, &stapled);
  RevocationStatus status = RevocationStatus::Unknown;
  if (stapled != nullptr && stapledLength > 0)
    status = readAnswer(stapled, static_cast<std::size_t>(stapledLength), certificate, issuer, chain, store);
  // A staple that cannot be used is no answer: the responder is asked instead.
  if (status == RevocationStatus::Unknown)
    status = askResponders(certificate, issuer, chain, store);
  ERR_clear_error(); // what failed here is no failure of the handshake
  return status;
}

RevocationStatus RevocationCheck::askResponders(X509* certificate, X509* issuer, STACK_OF(X509) * chain,
                                                X509_STORE* store) {
  // A certificate without an OCSP URL leaves no responder to ask.
  UrlList urls(X509_get1_ocsp(certificate));
  if (!urls)
    return RevocationStatus::Unknown;
  OcspRequest request(OCSP_REQUEST_new());
  // A null digest makes OCSP_cert_to_id use SHA-1.
  OCSP_CERTID* id = OCSP_cert_to_id(nullptr, certificate, issuer);
  if (!request || id == nullptr || OCSP_request_add0_id(request.get(), id) == nullptr) {
    // OCSP_request_add0_id takes ownership only on success, so the id is freed here when adding
    // fails or never happened.
    OCSP_CERTID_free(id);
    return RevocationStatus::Unknown;
  }
  unsigned char* der = nullptr;
  // With a null buffer pointer, i2d allocates the buffer itself; the bytes are copied out and that
  // buffer is freed.
  const int length = i2d_OCSP_REQUEST(request.get(), &der);
  if (length <= 0)
    return RevocationStatus::Unknown;
  const std::vector<std::uint8_t> body(der, der + length);
  OPENSSL_free(der);

  // Responders are tried in the certificate's order while budget remains, and the first usable
  // answer decides. A failed post returns no bytes, which reads as Unknown.
  for (int i = 0; i < sk_OPENSSL_STRING_num(urls.get()) && left_.count() > 0; ++i) {
    const std::vector<std::uint8_t> answer = post(sk_OPENSSL_STRING_value(urls.get(), i), body);
    const RevocationStatus status =
        readAnswer(answer.data(), answer.size(), certificate, issuer, chain, store);
    if (status != RevocationStatus::Unknown)
      return status;
  }
  return RevocationStatus::Unknown;
}

// Sends one OCSP request over http; the answer's bytes, or nothing when there is none to use.
std::vector<std::uint8_t> RevocationCheck::post(const std::string& url,
                                                const std::vector<std::uint8_t>& body) {
  Result<RequestUrl> target = parseRequestUrl(url);
  // Only plain http responder URLs are posted to.
  if (!target || target->scheme != "http")
    return {};
  std::optional<std::string> proxy;
  // The proxy follows the same rules as update requests. A bad proxy setting skips this responder
  // instead of going direct.
  if (proxies_ != nullptr) {
    Result<std::optional<std::string>> chosen = proxies_->proxyFor(target->scheme, target->host);
    if (!chosen)
      return {};
    proxy = *chosen;
  }
  CURL* easy = curl_easy_init();
  if (easy == nullptr)
    return {};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/ocsp-request");
  std::vector<std::uint8_t> answer;
  curl_easy_setopt(easy, CURLOPT_URL, target->href.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  // An empty proxy string and an empty no-proxy list make curl use exactly the proxy chosen above,
  // or none, without reading proxy variables itself.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // The remaining budget caps this post, and the time it took is subtracted afterwards: with 2000
  // ms left, a 700 ms post leaves 1300 ms for the next responder.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left_.count()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  // Ignoring netrc keeps curl from sending credentials taken from a .netrc file.
  curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));

  const Clock::time_point start = Clock::now();
  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  left_ -= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // A transport error, or any status other than 200, counts as no answer.
  if (code != CURLE_OK || status != 200)
    return {};
  return answer;
}

} // namespace palmora
