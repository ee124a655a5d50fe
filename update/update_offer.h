#pragma once
// What a check that found an update hands on to the download, the verification and the
// installer hand-off: the chosen release and copies of the update client's fields.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/url.h"
#include "update/http_client.h"
#include "update/update_client.h"
#include "update/update_settings.h"

namespace palmora {

struct UpdateOffer {
  std::string runningVersion; // as a semantic version text
  std::string version;        // the announced version, without leading "v" characters
  std::string target;         // the target text the check used
  Url downloadUrl;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  nlohmann::ordered_json rawManifest; // as received
  HttpHeaders headers;
  UpdateSettings settings;
  std::string productName;
  std::vector<std::string> installerArgs;
  std::vector<std::string> processArguments;
  BeforeExitHook beforeExit;
  RefusedStartHook afterRefusedStart;
  bool relaunchAfterInstall = true;
  std::optional<Url> proxy;
  bool noProxy = false;
  HttpClientConfiguration configureClient;
  std::optional<std::chrono::milliseconds> timeout; // never carried over from the client
};

} // namespace palmora
