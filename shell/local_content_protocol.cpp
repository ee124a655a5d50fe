/*
 * Answers requests for the local origin from the embedded asset table. serveLocalAsset moves the
 * work onto the shared async runtime. answerLocalRequest extracts and cleans the path, then
 * buildResponse does the rest: the configured security headers, the window origin as allow-origin,
 * the asset lookup with fallbacks, a content security policy for HTML pages, and the content type.
 * Any failure along the way becomes a plain-text 500 response. Only a successful response passes
 * through the handler's hook.
 */
#include "shell/local_content_protocol.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <variant>

#include "shell/async_runtime.h"
#include "shell/embedded_assets.h"
#include "shell/local_request_path.h"
#include "support/ascii.h"
#include "support/lossy_utf8.h"
#include "support/media_types.h"

namespace palmora {
namespace {

// Visible ASCII, space and tab: anything else cannot travel in a header value.
bool isValidHeaderValue(std::string_view value) {
  // A tab passes, but a newline, DEL (0x7f) or any byte from 0x80 up fails, so non-ASCII UTF-8
  // text in a header value is rejected as well.
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7f);
  });
}

// Flattens a header value. A string is used as it is. A list is joined with ", ", so ["a","b"]
// gives "a, b". A map becomes "key value" pairs joined with "; " in the map's sorted key order.
std::string headerText(const HeaderValue& value) {
  struct {
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(const std::vector<std::string>& list) const {
      std::string out;
      for (const auto& item : list)
        out += (out.empty() ? "" : ", ") + item;
      return out;
    }
    std::string operator()(const std::map<std::string, std::string>& map) const {
      std::string out;
      for (const auto& [key, text] : map)
        out += (out.empty() ? "" : "; ") + key + " " + text;
      return out;
    }
  } visitor;
  return std::visit(visitor, value);
}

// The custom headers in their fixed order of names.
std::array<std::pair<std::string_view, const std::optional<HeaderValue>*>, 13>
customHeaders(const CustomResponseHeaders& h) {
  // The entries point into h, so the array must not outlive the settings it was made from; the
  // caller skips unset entries.
  return {{
      {"Access-Control-Allow-Credentials", &h.accessControlAllowCredentials},
      {"Access-Control-Allow-Headers", &h.accessControlAllowHeaders},
      {"Access-Control-Allow-Methods", &h.accessControlAllowMethods},
      {"Access-Control-Expose-Headers", &h.accessControlExposeHeaders},
      {"Access-Control-Max-Age", &h.accessControlMaxAge},
      {"Cross-Origin-Embedder-Policy", &h.crossOriginEmbedderPolicy},
      {"Cross-Origin-Opener-Policy", &h.crossOriginOpenerPolicy},
      {"Cross-Origin-Resource-Policy", &h.crossOriginResourcePolicy},
      {"Permissions-Policy", &h.permissionsPolicy},
      {"Service-Worker-Allowed", &h.serviceWorkerAllowed},
      {"Timing-Allow-Origin", &h.timingAllowOrigin},
      {"X-Content-Type-Options", &h.xContentTypeOptions},
      {"Shell-Custom-Header", &h.shellCustomHeader},
  }};
}

// The check runs before appending, so a rejected value leaves the headers unchanged and the error
// names the header.
Result<void> addHeader(LocalResponse& response, std::string_view name, std::string value) {
  if (!isValidHeaderValue(value))
    return makeError("invalid value for header " + std::string(name), "InvalidHeader");
  response.headers.push_back({std::string(name), std::move(value)});
  return {};
}

// The matched normalised key is kept because it decides whether the asset is an HTML page and
// which CSP hashes apply.
struct FoundAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

// The request path, then the same as a page, then as a folder's index, then the index page.
std::optional<FoundAsset> lookUpWithFallbacks(const EmbeddedAssetTable& table, const std::string& path) {
  // For path "docs" the candidates are "docs", "docs.html", "docs/index.html" and then
  // "index.html". The first key present wins, so an unknown path falls back to the index page when
  // the table has one.
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    std::string key = normaliseAssetKey(candidate);
    if (auto bytes = getAsset(table, key))
      return FoundAsset{std::move(key), std::move(*bytes)};
  }
  return std::nullopt;
}

Result<LocalResponse> buildResponse(const LocalContentHandler& handler, const std::string& path) {
  // The handler must hold a definition; the pointer is dereferenced without a check.
  const AppDefinition& definition = *handler.definition;
  const PageSecuritySettings& security = definition.config.app.security;

  LocalResponse response;
  // Custom headers go first, in their fixed order, then the allow-origin header; any value that
  // fails the check aborts the whole response.
  for (const auto& [name, value] : customHeaders(security.headers)) {
    if (!value->has_value())
      continue;
    if (auto added = addHeader(response, name, headerText(**value)); !added)
      return added.error();
  }
  if (auto added = addHeader(response, "Access-Control-Allow-Origin", handler.windowOrigin); !added) {
    return added.error();
  }

  auto asset = lookUpWithFallbacks(definition.assets, path);
  if (!asset)
    return makeError("asset not found: " + path, "AssetNotFound");

  std::optional<std::string> policy;
  // Only HTML assets are decoded as text. Invalid UTF-8 is replaced, so the sent body can differ
  // from the stored bytes even when no policy is configured.
  if (asset->key.ends_with(".html")) {
    std::string page =
        decodeUtf8Lossy({reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size()});
    if (security.csp) {
      // The policy call gets the page, the asset's hashes and the nonce source, and yields the
      // header value. The page is copied back into the body afterwards, so any change made to it
      // is what gets served.
      const auto hashes = cspHashesFor(definition.assets, asset->key);
      auto computed = applyContentSecurityPolicy(*security.csp, security.disableCspModification, hashes, page,
                                                 handler.nextNonce);
      if (!computed)
        return computed.error();
      policy = std::move(*computed);
    }
    asset->bytes.assign(page.begin(), page.end());
  }

  // The media type is computed from the request path and the final body, not from the matched key:
  // for "docs" served from "docs.html", the path passed is "docs".
  if (auto added = addHeader(response, "Content-Type", std::string(mediaTypeFor(path, asset->bytes)));
      !added) {
    return added.error();
  }
  // The CSP header comes last, and only for HTML pages with a policy configured.
  if (policy) {
    if (auto added = addHeader(response, "Content-Security-Policy", std::move(*policy)); !added) {
      return added.error();
    }
  }
  response.body = std::move(asset->bytes);
  return response;
}

} // namespace

std::optional<std::string_view> LocalResponse::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (equalsIgnoringAsciiCase(header.name, name))
      return header.value;
  }
  return std::nullopt;
}

LocalResponse answerLocalRequest(const LocalContentHandler& handler, const LocalRequest& request) {
  const std::string path = cleanRequestPath(requestPathOf(request.uri));
  auto built = buildResponse(handler, path);
  if (!built) {
    // Only the error text goes out: none of the failed attempt's headers.
    LocalResponse failure;
    // The body is the error message's bytes, and the window origin is still sent as the
    // allow-origin header.
    failure.status = 500;
    failure.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", handler.windowOrigin}};
    const std::string& text = built.error().message;
    failure.body.assign(text.begin(), text.end());
    return failure;
  }
  LocalResponse response = std::move(built.value());
  // The hook can alter the finished response in place, with the request at hand, before it is
  // returned.
  if (handler.responseHook)
    handler.responseHook(request, response);
  return response;
}

void serveLocalAsset(const LocalContentHandler& handler, LocalRequest request, LocalResponder responder) {
  // The handler is copied into the task, sharing the definition pointer, so the caller's handler
  // need not outlive the request.
  AsyncRuntime::shared().spawn(
      [handler = handler, request = std::move(request), responder = std::move(responder)]() mutable {
        responder(answerLocalRequest(handler, request));
      });
}

} // namespace palmora
