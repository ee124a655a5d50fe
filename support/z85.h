#pragma once
// Z85: four bytes become five printable characters (ZeroMQ's base-85 alphabet).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace palmora {

inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Encodes bytes whose count is a multiple of four; other counts are an error.
Result<std::string> z85Encode(std::span<const std::uint8_t> bytes);

} // namespace palmora
