/*
 * Finds out whether the update endpoints offer a release to install. checkForUpdate fills the
 * placeholders in each endpoint address and asks the endpoints in order through askEndpoint,
 * stopping at the first that gives a readable manifest or a 204. The version rule then decides
 * whether that manifest is an update. choosePackage picks the download address and signature for
 * this platform, and makeOffer copies them, with the client's settings, into an UpdateOffer. Some
 * failures only move on to the next endpoint; others end the whole check.
 */
#include "update/update_check.h"

#include <array>
#include <utility>

#include "support/percent_encoding.h"
#include "update/update_limits.h"
#include "update/update_manifest.h"

namespace palmora {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kDefaultTarget = "windows";

// The running version as it goes into an endpoint address: control bytes, "+", DEL and
// every non-ASCII byte are percent-encoded.
std::string versionForUrl(const SemVer& version) {
  // Example: "1.0.0+build.5" becomes "1.0.0%2Bbuild.5"; the other bytes go through the C0Control
  // set.
  std::string out;
  for (unsigned char byte : version.toString()) {
    if (byte == '+')
      out += "%2B";
    else
      appendPercentEncoded(out, byte, PercentEncodeSet::C0Control);
  }
  return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that contains the placeholder is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

HttpHeaders requestHeaders(const UpdateClient& client) {
  HttpHeaders headers = client.headers;
  // A caller's own Accept header is kept; JSON is asked for only when there is none.
  if (!hasHeader(headers, "Accept"))
    headers.push_back({"Accept", "application/json"});
  return headers;
}

// The outcome of asking one endpoint.
struct EndpointAnswer {
  // Failed keeps the error and lets the next endpoint be tried, Skipped is a non-2xx answer,
  // NoContent is a 204, and only Body carries text to parse.
  enum class Kind { Failed, Skipped, NoContent, Body } kind;
  std::string body;
  Error error{};
};

Result<EndpointAnswer> askEndpoint(const HttpClient& http, const HttpRequest& request) {
  std::optional<int> status;
  std::string body;
  HttpResponseSink sink{[&](const HttpResponseHead& head) {
                          status = head.status;
                          // Only a 2xx answer other than 204 has a body worth reading.
                          return head.status >= 200 && head.status <= 299 && head.status != 204;
                        },
                        [&](std::span<const std::uint8_t> chunk) {
                          body.append(chunk.begin(), chunk.end());
                          return true;
                        }};
  // The sink's first callback decides from the head alone whether body chunks are wanted,
  // returning false for anything but a 2xx that is not 204.
  Result<HttpResponseHead> head = http.send(request, sink);
  if (!head) {
    // A failure after a 2xx head is a body that could not be read: that ends the check. A body
    // past the bound is no manifest, and fails only this endpoint.
    if (status && *status >= 200 && *status <= 299 && *status != 204 &&
        head.error().kind != kHttpErrorBodyLimit)
      return head.error();
    // Failures before any head, failures after a non-2xx head, and bodies past kManifestBodyLimit
    // land here.
    return EndpointAnswer{EndpointAnswer::Kind::Failed, {}, head.error()};
  }
  if (head->status == 204)
    return EndpointAnswer{EndpointAnswer::Kind::NoContent, {}, {}};
  if (head->status < 200 || head->status > 299)
    return EndpointAnswer{EndpointAnswer::Kind::Skipped, {}, {}};
  return EndpointAnswer{EndpointAnswer::Kind::Body, std::move(body), {}};
}

Result<Json> parseBody(const std::string& body) {
  try {
    return Json::parse(body);
  } catch (const Json::exception& e) {
    // The error takes the kind kHttpErrorBody, and checkForUpdate ends on it rather than trying
    // the next endpoint.
    return makeError(std::string("error decoding response body: ") + e.what(), std::string(kHttpErrorBody));
  }
}

std::string quotedList(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i)
    out += (i ? ", \"" : "\"") + keys[i] + "\"";
  return out + "]";
}

struct ChosenPackage {
  Url url;
  std::string signature;
};

ChosenPackage topLevelPair(const UpdateManifest& manifest) {
  return {*manifest.url, *manifest.signature};
}

Result<ChosenPackage> choosePackage(const UpdateClient& client, const UpdateManifest& manifest) {
  // With an explicit target only that platform key is accepted; a manifest without `platforms`
  // gives its top-level url and signature for any target.
  if (client.target) {
    if (!manifest.platforms)
      return topLevelPair(manifest);
    auto found = manifest.platforms->find(*client.target);
    if (found == manifest.platforms->end())
      return makeError("the platform `" + *client.target +
                           "` was not found in the response `platforms` object",
                       "TargetNotFound");
    return ChosenPackage{found->second.url, found->second.signature};
  }
  // Keys are tried in fallbackPlatformKeys order, so a bundle-specific key wins over the plain
  // target-arch key.
  const std::vector<std::string> keys = fallbackPlatformKeys(kDefaultTarget, client.arch, readBundleKind());
  if (!manifest.platforms)
    return topLevelPair(manifest);
  for (const std::string& key : keys) {
    auto found = manifest.platforms->find(key);
    if (found != manifest.platforms->end())
      return ChosenPackage{found->second.url, found->second.signature};
  }
  return makeError("None of the fallback platforms `" + quotedList(keys) +
                       "` were found in the response `platforms` object",
                   "TargetsNotFound");
}

UpdateOffer makeOffer(const UpdateClient& client, std::string target, const UpdateManifest& manifest,
                      Json raw, ChosenPackage package) {
  UpdateOffer offer;
  offer.runningVersion = client.runningVersion.toString();
  offer.version = manifest.version.toString();
  offer.target = std::move(target);
  offer.downloadUrl = std::move(package.url);
  offer.signature = std::move(package.signature);
  offer.notes = manifest.notes;
  offer.pubDate = manifest.pubDate;
  offer.rawManifest = std::move(raw);
  offer.headers = client.headers;
  // The settings, proxies and hooks travel with the offer, so the later steps can work from the
  // offer alone.
  offer.settings = client.settings;
  offer.productName = client.productName;
  offer.installerArgs = client.installerArgs;
  offer.processArguments = client.processArguments;
  offer.beforeExit = client.beforeExit;
  offer.afterRefusedStart = client.afterRefusedStart;
  offer.relaunchAfterInstall = client.relaunchAfterInstall;
  offer.proxy = client.proxy;
  offer.noProxy = client.noProxy;
  offer.configureClient = client.configureClient;
  return offer;
}

} // namespace

std::string fillEndpointPlaceholders(std::string endpoint, const SemVer& runningVersion,
                                     std::string_view target, std::string_view arch,
                                     std::optional<BundleKind> bundle) {
  // Only the version is percent-encoded; target, arch and the bundle text are inserted as given.
  const std::string version = versionForUrl(runningVersion);
  const std::string_view bundleText = bundleNameForUrl(bundle);
  // A URL's path carries braces percent-encoded, its query as they are: both forms are filled.
  const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", target},
      {"%7B%7Barch%7D%7D", arch},
      {"%7B%7Bbundle_type%7D%7D", bundleText},
      {"{{current_version}}", version},
      {"{{target}}", target},
      {"{{arch}}", arch},
      {"{{bundle_type}}", bundleText},
  }};
  for (const auto& [placeholder, value] : replacements)
    replaceAll(endpoint, placeholder, value);
  return endpoint;
}

std::vector<std::string> fallbackPlatformKeys(std::string_view target, std::string_view arch,
                                              std::optional<BundleKind> bundle) {
  // Example: target "windows", arch "x86_64" and a bundle whose name is N give "windows-x86_64-N"
  // then "windows-x86_64"; a bundle without a name, or no bundle, gives only the second.
  const std::string base = std::string(target) + "-" + std::string(arch);
  std::vector<std::string> keys;
  if (bundle) {
    if (std::optional<std::string_view> name = bundleName(*bundle))
      keys.push_back(base + "-" + std::string(*name));
  }
  keys.push_back(base);
  return keys;
}

Result<std::optional<UpdateOffer>> checkForUpdate(const UpdateClient& client) {
  const HttpHeaders headers = requestHeaders(client);
  const std::string target = client.target.value_or(std::string(kDefaultTarget));
  HttpClientSettings httpSettings{
      client.settings.dangerousAcceptInvalidCerts, client.settings.dangerousAcceptInvalidHostnames, {}};
  if (client.configureClient)
    client.configureClient(httpSettings);

  std::optional<Error> remembered;
  std::optional<UpdateManifest> manifest;
  Json raw;
  for (const Url& endpoint : client.endpoints) {
    Result<Url> url = Url::parse(fillEndpointPlaceholders(endpoint.href(), client.runningVersion, target,
                                                          client.arch, readBundleKind()));
    if (!url)
      return url.error();
    // A new HttpClient is built for every endpoint from the same settings.
    Result<HttpClient> http = HttpClient::build(httpSettings);
    if (!http)
      return http.error();

    Result<EndpointAnswer> answer = askEndpoint(*http, HttpRequest{url->href(), headers, kManifestBodyLimit});
    if (!answer)
      return answer.error();
    switch (answer->kind) {
    case EndpointAnswer::Kind::Failed:
      // A later Failed endpoint replaces this error, a Skipped one leaves it, and a valid manifest
      // clears it.
      remembered = std::move(answer->error);
      continue;
    case EndpointAnswer::Kind::Skipped:
      continue;
    case EndpointAnswer::Kind::NoContent:
      // A 204 means no update at once, even if earlier endpoints failed.
      return std::optional<UpdateOffer>();
    case EndpointAnswer::Kind::Body:
      break;
    }
    Result<Json> json = parseBody(answer->body);
    if (!json)
      return json.error();
    // `raw` ends as the JSON of the last body parsed, which after the break below is the chosen
    // manifest's.
    raw = std::move(*json);
    Result<UpdateManifest> read = readUpdateManifest(raw);
    if (!read) {
      remembered = read.error();
      continue;
    }
    manifest = std::move(*read);
    remembered.reset();
    break;
  }
  // An endpoint error takes precedence over "ReleaseNotFound", which remains for endpoint lists
  // that were empty or all skipped.
  if (remembered)
    return *remembered;
  if (!manifest)
    return makeError("Could not fetch a valid release JSON from the remote", "ReleaseNotFound");

  const VersionRule rule = client.versionRule.value_or(VersionRule::NewerOnly);
  // Without a versionRule only a newer version counts; a manifest that is no update gives success
  // with no offer.
  if (!isUpdate(rule, client.runningVersion, manifest->version))
    return std::optional<UpdateOffer>();

  Result<ChosenPackage> package = choosePackage(client, *manifest);
  if (!package)
    return package.error();
  return std::optional<UpdateOffer>(
      makeOffer(client, target, *manifest, std::move(raw), std::move(*package)));
}

} // namespace palmora
