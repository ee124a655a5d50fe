#pragma once
// The release manifest an update endpoint serves: the announced version, optional notes and
// date, and where to download each platform's release and its signature.

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/result.h"
#include "support/semver.h"
#include "support/url.h"

namespace palmora {

struct PlatformPackage {
  Url url;
  std::string signature; // checked only when the release is verified
};

struct UpdateManifest {
  SemVer version; // leading "v" characters removed
  std::optional<std::string> notes;
  std::optional<std::string> pubDate; // RFC 3339 date-time, as served
  std::optional<std::map<std::string, PlatformPackage>> platforms;
  // Used for every platform when "platforms" is absent; read (and so checked) in any case.
  std::optional<Url> url;
  std::optional<std::string> signature;
};

// Reads a manifest from its JSON object form or its six-element array form.
Result<UpdateManifest> readUpdateManifest(const nlohmann::ordered_json& value);

// Reads one platform entry from its object form or its two-element array form.
Result<PlatformPackage> readPlatformPackage(const nlohmann::ordered_json& value);

} // namespace palmora
