#pragma once
// The HTTP client of the update attempt (manifest request and release download).
//
// Every request gets its own client: build an HttpClient, send one request, drop it. Nothing
// (connection, proxy decision, TLS session) is shared between requests. The client speaks
// HTTP/1.1 only over TLS 1.2/1.3, verifies servers against the system trust store, follows at
// most 10 redirects and never one from https to http, has no time-outs, offers no compression
// and keeps no cookies. The server's end certificate is checked for revocation (see
// revocation_check.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_header.h"
#include "support/http_reason_phrase.h"
#include "support/result.h"
#include "update/proxy_settings.h"
#include "update/update_limits.h"

namespace palmora {

// The product token and version that every request carries as its User-Agent unless the
// request brings its own.
inline constexpr std::string_view kUpdaterUserAgent = "palmora-updater/2.14.1";

// The most redirects one request follows; the response to one more fails the request.
inline constexpr int kMaxRedirects = 10;

// A GET request: the update attempt sends nothing else.
struct HttpRequest {
  // Absolute http or https URL. A user name and password in it are taken out and sent as
  // an Authorization header with the Basic scheme instead.
  std::string url;
  HttpHeaders headers; // replace any header of the same name the client would add
  // The most body bytes the caller will take, for the final response and for every redirect:
  // a larger Content-Length, or more bytes arriving, fail the request. None: no bound.
  std::optional<std::uint64_t> bodyLimit = std::nullopt;
};

struct HttpResponseHead {
  int status = 0;
  std::string reason;  // the reason phrase as the server sent it
  HttpHeaders headers; // of the final response, in received order
  std::string url;     // the URL that answered, after redirects (without credentials)
};

struct HttpResponse : HttpResponseHead {
  std::vector<std::uint8_t> body; // exactly as sent: no content decoding
};

// Receives a response as it arrives: the head once, then the body in chunks. Either
// callback may return false to stop reading; the request then ends without an error.
struct HttpResponseSink {
  std::function<bool(const HttpResponseHead&)> onHead;
  std::function<bool(std::span<const std::uint8_t>)> onChunk;
};

struct HttpClientSettings {
  // No verification at all: any certificate and any host name are accepted.
  bool acceptInvalidCerts = false;
  // Accepting any host name is only possible together with acceptInvalidCerts; alone it
  // makes the build fail.
  bool acceptInvalidHostnames = false;
  // For tests only: a PEM file of trust anchors used instead of the system trust store, so
  // tests can trust a CA they generate without touching the machine's store. Empty in the
  // client itself, which takes OpenSSL's store (SSL_CERT_FILE and SSL_CERT_DIR move it).
  std::string caFile;
  // What all revocation checks of one request may take together.
  std::chrono::milliseconds revocationTimeout = kRevocationCheckTimeout;
};

// Error kinds of requests (Error::kind).
inline constexpr std::string_view kHttpErrorBuilder = "Builder";     // client cannot be built
inline constexpr std::string_view kHttpErrorUrl = "Url";             // request URL unusable
inline constexpr std::string_view kHttpErrorConnect = "Connect";     // no connection to the server
inline constexpr std::string_view kHttpErrorTls = "Tls";             // handshake or verification failed
inline constexpr std::string_view kHttpErrorProxy = "Proxy";         // proxy unusable or refused
inline constexpr std::string_view kHttpErrorRedirect = "Redirect";   // too many or unusable redirects
inline constexpr std::string_view kHttpErrorRequest = "Request";     // request failed otherwise
inline constexpr std::string_view kHttpErrorBody = "Body";           // body could not be read
inline constexpr std::string_view kHttpErrorBodyLimit = "BodyLimit"; // body larger than the caller takes

class HttpClient {
public:
  // Builds a client; the proxies come from the environment (see proxy_settings.h), looked
  // up now.
  static Result<HttpClient> build(const HttpClientSettings& settings);
  static Result<HttpClient> build(const HttpClientSettings& settings, ProxySettings proxies);

  // Sends the request and reads the whole response.
  Result<HttpResponse> send(const HttpRequest& request) const;
  // Sends the request and hands the response to `sink` as it arrives. Returns the head of
  // the final response.
  Result<HttpResponseHead> send(const HttpRequest& request, const HttpResponseSink& sink) const;

  const HttpClientSettings& settings() const { return settings_; }
  const ProxySettings& proxies() const { return proxies_; }

private:
  HttpClient(HttpClientSettings settings, ProxySettings proxies)
      : settings_(std::move(settings)), proxies_(std::move(proxies)) {}

  HttpClientSettings settings_;
  ProxySettings proxies_;
};

// Shorthand for a GET with the given headers through a newly built client.
Result<HttpResponse> httpGet(const HttpClientSettings& settings, std::string url, HttpHeaders headers = {});

} // namespace palmora
