#pragma once
// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding), decoded strictly: exactly the
// padding the length needs, zero leftover bits, nothing outside the alphabet (no spaces or
// line breaks). Each text therefore has one decoding and each byte string one encoding.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace palmora {

// Error kinds: "InvalidSymbol", "InvalidLength", "InvalidLastSymbol", "InvalidPadding".
Result<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

std::string encodeBase64(std::span<const std::uint8_t> bytes);
std::string encodeBase64(std::string_view bytes);

} // namespace palmora
