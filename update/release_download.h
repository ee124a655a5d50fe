#pragma once
// Downloads an offered release whole into memory.

#include <cstdint>
#include <vector>

#include "support/result.h"
#include "update/update_offer.h"

namespace palmora {

// The release bytes as the server sent them, or the request's error.
Result<std::vector<std::uint8_t>> downloadPayload(const UpdateOffer& offer);

} // namespace palmora
