/*
 * Sends one GET through libcurl and follows redirects itself, one transfer (hop) at a time.
 * send(request, sink) checks the headers, parses the URL and composes the header set. Each pass of
 * its loop then resets the handle, reapplies the common settings, picks a proxy and performs. The
 * header and body callbacks record into a shared Hop whether the response is a redirect, too
 * large, stopped or malformed. After the transfer those flags, and then libcurl's code, decide
 * between an error, the final head, or the next URL with adjusted credential headers. The buffered
 * send only gathers the sink's chunks into a body.
 */
#include "update/http_client.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "support/ascii.h"
#include "update/http_status_line.h"
#include "update/request_url.h"
#include "update/revocation_check.h"

namespace palmora {
namespace {

// What the TLS stack may negotiate: TLS 1.3 with three suites, TLS 1.2 with six forward-secret
// AEAD suites, three key-exchange groups.
constexpr const char* kTls13Ciphers =
    "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kKeyExchangeGroups = "X25519:P-256:P-384";

// Passed as CURLOPT_MAXAGE_CONN: a kept connection idle for longer than this is not reused by a
// later hop.
constexpr long kIdleConnectionSeconds = 90;
// Used both as the idle time before the first TCP keep-alive probe and as the interval between
// probes.
constexpr long kKeepAliveSeconds = 15;

// Headers that must not follow a redirect to another server.
constexpr std::array<std::string_view, 4> kCredentialHeaders = {"authorization", "cookie",
                                                                "proxy-authorization", "www-authenticate"};

// Deleters for unique_ptr, so the handle and the header list are freed on every early return of
// send.
struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// call_once makes curl_global_init run once per process, however many clients are built and from
// whichever thread builds the first one.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A CR, LF or NUL inside a value would split or end the header line that is sent, so validate
// refuses such headers outright.
bool isFieldValue(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Trailing CR and LF are trimmed too, because libcurl hands each header line with its line end: "
// Host: x\r\n" becomes "Host: x".
std::string_view trimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Compares names case-insensitively and removes every header with the name, not just the first.
void removeHeader(HttpHeaders& headers, std::string_view name) {
  std::erase_if(headers, [&](const HttpHeader& h) { return equalsIgnoringAsciiCase(h.name, name); });
}

// Request headers as sent: the Authorization from the URL's credentials, then the request's
// own headers (replacing any of the same name), then Accept "*/*" where the request has none.
HttpHeaders composeHeaders(const HttpHeaders& given, const std::optional<std::string>& urlAuthorization) {
  HttpHeaders headers;
  if (urlAuthorization)
    headers.push_back({"Authorization", *urlAuthorization});
  // At this point headers holds at most the URL's Authorization, so a request's own Authorization
  // replaces it; duplicate names within the request all stay.
  for (const auto& header : given)
    removeHeader(headers, header.name);
  headers.insert(headers.end(), given.begin(), given.end());
  // Added only when absent, so a request's own Accept, in any letter case, is kept as given.
  if (!hasHeader(headers, "Accept"))
    headers.push_back({"Accept", "*/*"});
  return headers;
}

// One transfer of a request: the request itself or one of its redirects.
struct Hop {
  // The caller's sink, pointed at for the whole send and never owned.
  const HttpResponseSink* sink = nullptr;
  // Checked against each hop on its own, since bodyBytes starts from zero at every hop.
  std::optional<std::uint64_t> bodyLimit;
  // Kept across hops, unlike most fields, which send resets before each transfer.
  int redirectsFollowed = 0;
  std::string url;
  // Rebuilt whenever a status line arrives, so the head of a 1xx response is replaced by the one
  // that follows it.
  HttpResponseHead head;
  std::uint64_t bodyBytes = 0;
  // Set by the blank line that ends a final (non-1xx) head; header lines after it are trailers.
  bool headComplete = false;
  bool redirect = false; // the response is a redirect that will be followed
  bool tooManyRedirects = false;
  bool tooLarge = false; // the body is larger than the caller takes
  bool stopped = false;  // the sink asked to stop
  bool malformedStatusLine = false; // the answer is no HTTP/1.1 status line
};

// The total a Content-Length gives: an unsigned 64-bit decimal number, with an optional leading
// "+"; none for anything else.
std::optional<std::uint64_t> declaredLength(const HttpHeaders& headers) {
  const std::optional<std::string> value = findHeader(headers, "Content-Length");
  if (!value)
    return std::nullopt;
  std::string_view digits = *value;
  // Content-Length "+42" is read as 42; "", "+", "-1" and "4 2" give none, which skips the early
  // size check, though onBodyChunk still counts the bytes.
  if (digits.starts_with('+'))
    digits.remove_prefix(1);
  if (digits.empty())
    return std::nullopt;
  std::uint64_t total = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // total * 10 + digit fits exactly when total <= (UINT64_MAX - digit) / 10: 1844674407370955161
    // followed by 5 gives UINT64_MAX, followed by 6 is refused.
    if (total > (UINT64_MAX - digit) / 10)
      return std::nullopt;
    total = total * 10 + digit;
  }
  return total;
}

// 300, 304 and 305 are not followed; they reach the caller as the final response.
bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// libcurl calls this once per header line of every response, status line and blank line included.
// Returning anything but length aborts the transfer, so each path that returns 0 first sets a Hop
// flag that tells send why.
std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (hop.headComplete)
    return length; // trailers after a chunked body: no part of the head
  if (line.starts_with("HTTP/")) {
    std::optional<HttpStatusLine> status = readStatusLine(trimSpace(line));
    if (!status) {
      hop.malformedStatusLine = true;
      // Aborting here keeps an answer that is no HTTP status line from being read as a response at
      // all.
      return 0;
    }
    hop.head = HttpResponseHead{};
    hop.head.status = status->status;
    hop.head.reason = std::move(status->reason);
    hop.headComplete = false;
    return length;
  }
  if (trimSpace(line).empty()) {
    // A 1xx head is left in place until the next status line resets it.
    if (hop.head.status >= 100 && hop.head.status < 200)
      return length; // informational: more follows
    hop.headComplete = true;
    // A redirect status without a Location header is not followed and is delivered as the final
    // response.
    hop.redirect = isRedirectStatus(hop.head.status) && hasHeader(hop.head.headers, "Location");
    if (hop.redirect) {
      // redirectsFollowed counts followed redirects only: with kMaxRedirects of 10, the eleventh
      // redirect response fails the request.
      if (hop.redirectsFollowed >= kMaxRedirects) {
        hop.tooManyRedirects = true;
        return 0;
      }
      // A head that is followed never reaches onHead; its body only passes through onBodyChunk to
      // be counted.
      return length;
    }
    hop.head.url = hop.url;
    // onHead is optional; when it refuses the head, send still returns that head without an error.
    if (hop.sink->onHead && !hop.sink->onHead(hop.head)) {
      hop.stopped = true;
      return 0;
    }
    // A body announced larger than the caller takes is not read at all.
    const std::optional<std::uint64_t> total = declaredLength(hop.head.headers);
    if (hop.bodyLimit && total && *total > *hop.bodyLimit) {
      hop.tooLarge = true;
      return 0;
    }
    return length;
  }
  // A line starting with a space or tab continues the previous header's value and is joined to it
  // with one space.
  if ((line.front() == ' ' || line.front() == '\t') && !hop.head.headers.empty()) {
    auto& value = hop.head.headers.back().value;
    value += ' ';
    value += trimSpace(line);
    return length;
  }
  const auto colon = line.find(':');
  // A line without a colon is dropped rather than failing the response.
  if (colon == std::string_view::npos)
    return length;
  // Name and value are trimmed; repeated names are kept as separate entries in received order.
  hop.head.headers.push_back(
      {std::string(trimSpace(line.substr(0, colon))), std::string(trimSpace(line.substr(colon + 1)))});
  return length;
}

// libcurl's write callback for body bytes; as with onHeaderLine, returning 0 aborts the transfer.
std::size_t onBodyChunk(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  // Counted for redirects too: an endless body there would hold the request forever.
  hop.bodyBytes += length;
  // Strictly greater, so a body of exactly the limit passes: with a limit of 100, the chunk that
  // brings the count to 101 fails the request.
  if (hop.bodyLimit && hop.bodyBytes > *hop.bodyLimit) {
    hop.tooLarge = true;
    return 0;
  }
  // A redirect's body, or any body when the sink has no onChunk, is read and dropped after
  // counting.
  if (hop.redirect || !hop.sink->onChunk)
    return length;
  if (!hop.sink->onChunk({reinterpret_cast<const std::uint8_t*>(data), length})) {
    hop.stopped = true;
    return 0;
  }
  return length;
}

// Builds the error for a failed perform. Revocation is checked before the libcurl code, because a
// refused certificate surfaces only as a generic handshake failure. A proxy's CONNECT answer of
// 300 or more likewise outranks the code.
Error transportError(CURLcode code, const char* detailBuffer, const Hop& hop, bool viaProxy,
                     long tunnelStatus, bool revoked) {
  // libcurl's own message from the error buffer when it wrote one, otherwise the generic text for
  // the code.
  const std::string detail = detailBuffer[0] != '\0' ? detailBuffer : curl_easy_strerror(code);
  std::string_view kind = kHttpErrorRequest;
  if (revoked) {
    return makeError("error sending request for url (" + hop.url + "): the server's certificate is revoked",
                     std::string(kHttpErrorTls));
  }
  if (viaProxy && tunnelStatus >= 300) {
    return makeError("error sending request for url (" + hop.url +
                         "): the proxy refused the tunnel with status " + std::to_string(tunnelStatus),
                     std::string(kHttpErrorProxy));
  }
  switch (code) {
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_CONNECT:
    // With a proxy, resolving and connecting go to the proxy, so these failures are counted as the
    // proxy's.
    kind = viaProxy ? kHttpErrorProxy : kHttpErrorConnect;
    break;
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_PROXY:
    kind = kHttpErrorProxy;
    break;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
  case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
  case CURLE_SSL_INVALIDCERTSTATUS:
  case CURLE_SSL_ENGINE_INITFAILED:
  case CURLE_USE_SSL_FAILED:
    kind = kHttpErrorTls;
    break;
  // Any other failure after a complete head happened while the body was read, for example a
  // connection reset mid-download, and is reported as a Body error.
  default:
    if (hop.headComplete)
      kind = kHttpErrorBody;
    break;
  }
  if (kind == kHttpErrorBody) {
    return makeError("error reading the response body from url (" + hop.url + "): " + detail,
                     std::string(kind));
  }
  return makeError("error sending request for url (" + hop.url + "): " + detail, std::string(kind));
}

// Applies options to a handle and remembers the first one libcurl refused, so that a setting
// this build of libcurl cannot honour fails the request instead of being silently dropped.
class Options {
public:
  explicit Options(CURL* easy) : easy_(easy) {}
  // The value goes unconverted through libcurl's variadic setter, which is why numeric options are
  // passed as long (1L, static_cast<long>).
  template <class T> void set(CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy_, option, value);
    // Only the first refusal is kept; later refusals do not overwrite it.
    if (code != CURLE_OK && refused_ == CURLE_OK)
      refused_ = code;
  }
  CURLcode refused() const { return refused_; }

private:
  CURL* easy_;
  CURLcode refused_ = CURLE_OK;
};

// Settings every transfer of every request has in common.
void applyClientSettings(Options& options, const HttpClientSettings& settings, char* errorBuffer) {
  options.set(CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals, which a program with several threads cannot share with it.
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_PROTOCOLS_STR, "http,https");
  options.set(CURLOPT_FOLLOWLOCATION, 0L); // redirects are followed below, hop by hop
  options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  options.set(CURLOPT_SSL_ENABLE_ALPN, 1L); // offers only "http/1.1" with HTTP/1.1 chosen
  // Minimum and maximum go in one value: at least TLS 1.2, at most TLS 1.3.
  options.set(CURLOPT_SSLVERSION,
              static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  options.set(CURLOPT_TLS13_CIPHERS, kTls13Ciphers);
  options.set(CURLOPT_SSL_CIPHER_LIST, kTls12Ciphers);
  options.set(CURLOPT_SSL_EC_CURVES, kKeyExchangeGroups);
  // VERIFYHOST needs 2 to check the host name, so verify * 2 gives 0 (off) or 2 (on).
  const long verify = settings.acceptInvalidCerts ? 0L : 1L;
  options.set(CURLOPT_SSL_VERIFYPEER, verify);
  options.set(CURLOPT_SSL_VERIFYHOST, verify * 2);
  options.set(CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  options.set(CURLOPT_PROXY_SSL_VERIFYHOST, verify * 2);
  // The same anchors serve both the server and an HTTPS proxy.
  if (!settings.caFile.empty()) {
    options.set(CURLOPT_CAINFO, settings.caFile.c_str());
    options.set(CURLOPT_PROXY_CAINFO, settings.caFile.c_str());
  } else {
    // OpenSSL's own variables that move its trust store, which libcurl would not read itself.
    if (const char* file = std::getenv(X509_get_default_cert_file_env()); file && *file) {
      options.set(CURLOPT_CAINFO, file);
      options.set(CURLOPT_PROXY_CAINFO, file);
    }
    if (const char* folder = std::getenv(X509_get_default_cert_dir_env()); folder && *folder) {
      options.set(CURLOPT_CAPATH, folder);
      options.set(CURLOPT_PROXY_CAPATH, folder);
    }
  }
  // No time-outs: libcurl has no "never" for connecting, so the longest it accepts.
  options.set(CURLOPT_CONNECTTIMEOUT_MS, LONG_MAX);
  // Zero is libcurl's value for no limit on the whole transfer.
  options.set(CURLOPT_TIMEOUT_MS, 0L);
  options.set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  options.set(CURLOPT_TCP_KEEPALIVE, 1L);
  options.set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  options.set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  // Bodies as sent: no Accept-Encoding is offered and nothing is decoded.
  options.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // A User-Agent among the request's headers replaces this one, since headers given through
  // CURLOPT_HTTPHEADER take precedence.
  options.set(CURLOPT_USERAGENT, kUpdaterUserAgent.data());
  // The request's headers, Authorization included, go only to the server and never to the proxy in
  // its CONNECT.
  options.set(CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  // Keeps the proxy's CONNECT response out of onHeaderLine, so it is never taken for the server's
  // head.
  options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A .netrc file is never read; credentials come only from the URL or the request's headers.
  options.set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
}

HeaderList headerList(const HttpHeaders& headers) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next != nullptr)
      list = next;
  };
  for (const auto& header : headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  return HeaderList(list);
}

// libcurl calls this with the TLS context before the handshake of a new connection; every hop arms
// the same RevocationCheck, and so shares its time budget.
CURLcode armRevocationCheck(CURL*, void* sslContext, void* check) {
  static_cast<RevocationCheck*>(check)->arm(sslContext);
  return CURLE_OK;
}

// Header names must be HTTP tokens and values must pass isFieldValue; nothing is sent otherwise.
Result<void> validate(const HttpRequest& request) {
  for (const auto& header : request.headers) {
    if (!isHttpToken(header.name) || !isFieldValue(header.value)) {
      return makeError("invalid HTTP header \"" + header.name + "\"", "Request");
    }
  }
  return {};
}

} // namespace

Result<HttpClient> HttpClient::build(const HttpClientSettings& settings) {
  // The environment's proxies are read here, at build time, not when a request is sent.
  return build(settings, ProxySettings::fromEnvironment());
}

Result<HttpClient> HttpClient::build(const HttpClientSettings& settings, ProxySettings proxies) {
  // acceptInvalidHostnames on its own is refused; paired with acceptInvalidCerts, verification is
  // already off as a whole.
  if (settings.acceptInvalidHostnames && !settings.acceptInvalidCerts) {
    return makeError(
        "builder error: invalid host names can only be accepted together with invalid certificates",
        std::string(kHttpErrorBuilder));
  }
  initCurlOnce();
  return HttpClient(settings, std::move(proxies));
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  HttpResponse response;
  HttpResponseSink sink;
  // No onHead is set, so only the body limit or a transport failure can end the buffered read
  // early.
  sink.onChunk = [&](std::span<const std::uint8_t> chunk) {
    response.body.insert(response.body.end(), chunk.begin(), chunk.end());
    return true;
  };
  auto head = send(request, sink);
  if (!head)
    return head.error();
  // Assigns only the head part of response, leaving the gathered body in place.
  static_cast<HttpResponseHead&>(response) = std::move(*head);
  return response;
}

Result<HttpResponseHead> HttpClient::send(const HttpRequest& request, const HttpResponseSink& sink) const {
  if (auto valid = validate(request); !valid)
    return valid.error();
  auto target = parseRequestUrl(request.url);
  if (!target)
    return target.error();

  // Both outlive the handle, which points at them until it is cleaned up.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  HeaderList list;
  // Declared after errorBuffer and list, so it is destroyed before either of them.
  Easy easy(curl_easy_init());
  if (!easy)
    return makeError("error sending request: out of memory", std::string(kHttpErrorRequest));

  // Composed once; the redirect steps at the end of the loop then edit this same set.
  HttpHeaders headers = composeHeaders(request.headers, target->authorization);
  Hop hop;
  hop.sink = &sink;
  hop.bodyLimit = request.bodyLimit;
  // One budget for every revocation check of this request, redirects included.
  RevocationCheck revocation(settings_.revocationTimeout, &proxies_);

  // Each pass is one transfer; the loop ends only by returning.
  for (;;) {
    // Cleared so a message left by a previous hop cannot be reported for this one.
    errorBuffer[0] = '\0';
    curl_easy_reset(easy.get()); // keeps the handle's connections for the next hop
    Options options(easy.get());
    applyClientSettings(options, settings_, errorBuffer);

    hop.url = target->href;
    hop.head = HttpResponseHead{};
    // tooLarge, stopped and the other failure flags need no reset, because setting any of them
    // ends the request.
    hop.headComplete = hop.redirect = false;
    hop.bodyBytes = 0;
    options.set(CURLOPT_URL, target->href.c_str());

    // Decided per hop, since a redirect may change the scheme or host.
    auto proxy = proxies_.proxyFor(target->scheme, target->host);
    if (!proxy)
      return makeError("error sending request for url (" + hop.url + "): " + proxy.error().message,
                       std::string(kHttpErrorProxy));
    // Our decision, stated in full, so libcurl never consults the environment itself.
    options.set(CURLOPT_PROXY, proxy->has_value() ? (*proxy)->c_str() : "");
    // An empty list: no host bypasses the proxy on libcurl's own account.
    options.set(CURLOPT_NOPROXY, "");

    // Every hop is a GET, including after 307 and 308.
    options.set(CURLOPT_HTTPGET, 1L);
    // Replacing the list frees the previous one, which the reset above has already detached from
    // the handle.
    list = headerList(headers);
    options.set(CURLOPT_HTTPHEADER, list.get());

    options.set(CURLOPT_HEADERFUNCTION, onHeaderLine);
    options.set(CURLOPT_HEADERDATA, &hop);
    options.set(CURLOPT_WRITEFUNCTION, onBodyChunk);
    options.set(CURLOPT_WRITEDATA, &hop);
    // Without verification there is no revocation check either.
    if (!settings_.acceptInvalidCerts) {
      options.set(CURLOPT_SSL_CTX_FUNCTION, armRevocationCheck);
      options.set(CURLOPT_SSL_CTX_DATA, &revocation);
    }

    // A refused option fails the request before anything is sent.
    if (options.refused() != CURLE_OK) {
      return makeError(std::string("builder error: ") + curl_easy_strerror(options.refused()),
                       std::string(kHttpErrorBuilder));
    }
    // The flags are read before code, because a callback's abort makes perform fail with a generic
    // write error; the flags name the actual cause.
    const CURLcode code = curl_easy_perform(easy.get());
    if (hop.tooManyRedirects) {
      return makeError("error following redirect for url (" + hop.url + "): too many redirects",
                       std::string(kHttpErrorRedirect));
    }
    if (hop.malformedStatusLine) {
      return makeError("error sending request for url (" + hop.url +
                           "): the server's answer has a malformed status line",
                       std::string(kHttpErrorRequest));
    }
    if (hop.tooLarge) {
      return makeError("error reading the response body from url (" + hop.url +
                           "): the body is larger than " + std::to_string(*hop.bodyLimit) + " bytes",
                       std::string(kHttpErrorBodyLimit));
    }
    // The sink chose to stop, so the head returns as a success despite the aborted transfer.
    if (hop.stopped)
      return hop.head;
    if (code != CURLE_OK) {
      long tunnelStatus = 0;
      // The proxy's status for the CONNECT, left at 0 when there was none.
      curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
      return transportError(code, errorBuffer, hop, proxy->has_value(), tunnelStatus,
                            revocation.foundRevoked());
    }
    if (!hop.redirect)
      return hop.head;

    // Location is resolved against the current URL, so a relative target like "/next" keeps the
    // current scheme and host.
    auto next = parseRequestUrl(findHeader(hop.head.headers, "Location").value_or(""), target->href);
    if (!next) {
      return makeError("error following redirect for url (" + hop.url + "): " + next.error().message,
                       std::string(kHttpErrorRedirect));
    }
    // Start-up refuses an http endpoint; a redirect must not take the request there either.
    if (target->scheme == "https" && next->scheme != "https") {
      return makeError("error following redirect for url (" + hop.url + "): redirect from https to " +
                           next->scheme + " refused",
                       std::string(kHttpErrorRedirect));
    }
    if (next->origin != target->origin) {
      for (auto name : kCredentialHeaders)
        removeHeader(headers, name);
    }
    // Credentials in the redirect URL become the new Authorization, placed first as in
    // composeHeaders.
    if (next->authorization) {
      removeHeader(headers, "Authorization");
      headers.insert(headers.begin(), {"Authorization", *next->authorization});
    }
    target = std::move(next);
    ++hop.redirectsFollowed;
  }
}

// Builds a client with the environment's proxies and sets no body limit.
Result<HttpResponse> httpGet(const HttpClientSettings& settings, std::string url, HttpHeaders headers) {
  auto client = HttpClient::build(settings);
  if (!client)
    return client.error();
  HttpRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  return client->send(request);
}

} // namespace palmora
