/*
 * Serves the bridge over a local request protocol. readProtocolRequest itself answers preflight,
 * wrong-method, unknown-web-view and malformed requests, each with CORS headers. A well-formed
 * POST is read by readRequestForm into a bridge request and sent through the shared pipeline with
 * protocolResponder. The responder turns the outcome into one response whose Shell-Response header
 * says ok or error.
 */
#include "shell/bridge_protocol.h"

#include "shell/bridge_pipeline.h"
#include "support/lossy_utf8.h"
#include "support/media_type_text.h"
#include "support/percent_encoding.h"

namespace palmora {
namespace {

using json = nlohmann::json;

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

// Every answer on the protocol lets any page read it, the reply kind included.
LocalResponse withCorsHeaders(LocalResponse response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  response.headers.push_back({"Access-Control-Expose-Headers", "Shell-Response"});
  return response;
}

LocalResponse textAnswer(int status, std::string_view text) {
  LocalResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", "text/plain"});
  response.body.assign(text.begin(), text.end());
  return withCorsHeaders(std::move(response));
}

// A header that must be there and be a plain text.
Result<std::string> requiredHeader(const LocalRequest& request, std::string_view name, std::string missing,
                                   std::string notText) {
  // A header with bytes outside tab and printable ASCII is refused with the notText message.
  std::optional<std::string> value = findHeader(request.headers, name);
  if (!value)
    return makeError(std::move(missing));
  if (!isVisibleAsciiHeaderValue(*value))
    return makeError(std::move(notText));
  return std::move(*value);
}

Result<std::uint32_t> callbackHeader(const LocalRequest& request, std::string_view name,
                                     std::string_view word) {
  Result<std::string> text = requiredHeader(request, name, "missing " + std::string(name) + " header",
                                            "Shell " + std::string(word) + " header value must be a string");
  if (!text)
    return text.error();
  // Only digits with an optional leading plus are accepted: "+7" gives 7, while "-1", "0x1" and
  // "4294967296" are refused.
  std::optional<std::uint32_t> id = parseDecimalU32(*text);
  if (!id)
    return makeError("Shell " + std::string(word) + " header value must be a numeric string");
  return *id;
}

// The checks in their fixed order; the first failure is the answer.
Result<BridgeRequest> readRequestForm(const LocalRequest& request) {
  // No Content-Type, or one with bytes outside printable ASCII, counts as octet-stream.
  std::string contentType(kOctetStream);
  if (std::optional<std::string> header = findHeader(request.headers, "Content-Type");
      header && isVisibleAsciiHeaderValue(*header)) {
    if (*header == "*/*") {
      contentType = *header;
    } else {
      std::optional<MediaTypeText> parsed = parseMediaTypeText(*header);
      if (!parsed)
        return makeError("unknown content type");
      contentType = parsed->whole();
      // A parsed type that is neither supported kind keeps the header's own text, which then names
      // it in the not-implemented error.
      if (contentType != kOctetStream && contentType != kJson)
        contentType = parsed->source;
    }
  }

  BridgeRequest call;
  // The command comes from the URI path, not from a header.
  call.command = protocolCommandText(request.uri);
  Result<std::string> key = requiredHeader(request, "Shell-Invoke-Key", "missing Shell-Invoke-Key header",
                                           "Shell invoke key header value must be a string");
  if (!key)
    return key.error();
  call.key = std::move(*key);

  Result<std::string> origin =
      requiredHeader(request, "Origin", "missing Origin header", "Origin header value must be a string");
  if (!origin)
    return origin.error();
  Result<Url> pageUrl = Url::parse(*origin);
  // The Origin header is parsed as the page URL used for origin classification.
  if (!pageUrl)
    return makeError("Origin header is not a valid URL");
  call.pageUrl = std::move(*pageUrl);

  Result<std::uint32_t> callback = callbackHeader(request, "Shell-Callback", "callback");
  if (!callback)
    return callback.error();
  call.callback = *callback;
  Result<std::uint32_t> error = callbackHeader(request, "Shell-Error", "error");
  if (!error)
    return error.error();
  call.error = *error;

  if (contentType == kOctetStream) {
    call.body = json::binary(std::vector<std::uint8_t>(request.body.begin(), request.body.end()));
  } else if (contentType == kJson) {
    // An empty JSON body becomes {} instead of a parse error.
    if (request.body.empty()) {
      call.body = json::object();
    } else {
      // Page JSON goes through the nesting pre-check before parsing.
      Result<json> body = parsePageJson(
          std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
      if (!body)
        return body.error();
      call.body = std::move(*body);
    }
  } else {
    return makeError("content type " + contentType + " is not implemented");
  }
  // All request headers, the Shell ones included, pass on to the command.
  call.headers = request.headers;
  return call;
}

} // namespace

std::string protocolCommandText(std::string_view uri) {
  std::size_t pathStart = 0;
  if (std::size_t scheme = uri.find("://"); scheme != std::string_view::npos) {
    pathStart = uri.find('/', scheme + 3);
    if (pathStart == std::string_view::npos)
      return "";
  }
  std::string_view path = uri.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  if (path.starts_with('/'))
    path.remove_prefix(1);
  return decodeUtf8Lossy(percentDecode(path));
}

BridgeResponder protocolResponder(LocalResponder respond) {
  return [respond = std::move(respond)](const std::string&, BridgeOutcome outcome, std::uint32_t,
                                        std::uint32_t) {
    LocalResponse response;
    // Status 200 covers errors too; the Shell-Response header tells them apart.
    response.status = 200;
    std::string body;
    if (!outcome) {
      response.headers.push_back({"Shell-Response", "error"});
      response.headers.push_back({"Content-Type", std::string(kJson)});
      body = jsonText(json(outcome.error().message));
    } else if (outcome->is_binary()) {
      response.headers.push_back({"Shell-Response", "ok"});
      response.headers.push_back({"Content-Type", std::string(kOctetStream)});
      const json::binary_t& bytes = outcome->get_binary();
      response.body.assign(bytes.begin(), bytes.end());
    } else {
      response.headers.push_back({"Shell-Response", "ok"});
      response.headers.push_back({"Content-Type", std::string(kJson)});
      body = jsonText(*outcome);
    }
    // Binary outcomes leave body empty, so the bytes already in response.body are kept.
    if (!body.empty())
      response.body.assign(body.begin(), body.end());
    respond(withCorsHeaders(std::move(response)));
  };
}

void readProtocolRequest(const BridgeContext& context, const std::string& webviewLabel,
                         const LocalRequest& request, LocalResponder respond) {
  // A preflight gets an answer that allows any request header.
  if (request.method == "OPTIONS") {
    LocalResponse response;
    response.headers.push_back({"Access-Control-Allow-Headers", "*"});
    respond(withCorsHeaders(std::move(response)));
    return;
  }
  if (request.method != "POST") {
    respond(textAnswer(405, "only POST and OPTIONS are allowed"));
    return;
  }
  std::shared_ptr<BridgeWebview> webview = context.findWebview ? context.findWebview(webviewLabel) : nullptr;
  // This early answer and the malformed-request answer use status 500 and never reach the
  // pipeline, so no key check applies to them.
  if (!webview) {
    respond(textAnswer(500, "failed to acquire webview reference"));
    return;
  }
  Result<BridgeRequest> call = readRequestForm(request);
  if (!call) {
    respond(textAnswer(500, call.error().message));
    return;
  }
  handleBridgeRequest(context, webview, std::move(*call), protocolResponder(std::move(respond)));
}

} // namespace palmora
