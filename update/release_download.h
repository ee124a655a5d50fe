#pragma once
// Downloads an offered release whole into memory.

#include <cstdint>
#include <vector>

#include "support/result.h"
#include "update/update_limits.h"
#include "update/update_offer.h"

namespace palmora {

// The release bytes as the server sent them, or the request's error; a release larger than
// `limit` bytes is an error too.
Result<std::vector<std::uint8_t>> downloadPayload(const UpdateOffer& offer,
                                                  std::uint64_t limit = kReleaseDownloadLimit);

} // namespace palmora
