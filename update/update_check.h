#pragma once
// Asks the update endpoints, one after the other, for a release manifest and decides whether
// it announces an update for this build.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "support/semver.h"
#include "update/bundle_kind.h"
#include "update/update_client.h"
#include "update/update_offer.h"

namespace palmora {

// An offer, or none when there is no update.
Result<std::optional<UpdateOffer>> checkForUpdate(const UpdateClient& client);

// The endpoint address with its placeholders filled in, still to be parsed.
std::string fillEndpointPlaceholders(std::string endpoint, const SemVer& runningVersion,
                                     std::string_view target, std::string_view arch,
                                     std::optional<BundleKind> bundle);

// The platform keys tried, in order, when no target override is set.
std::vector<std::string> fallbackPlatformKeys(std::string_view target, std::string_view arch,
                                              std::optional<BundleKind> bundle);

} // namespace palmora
