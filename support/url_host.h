#pragma once
// Host parsing for URLs: domains (with IDNA), IPv4 and IPv6 addresses, opaque hosts.

#include <string>
#include <string_view>

#include "support/result.h"

namespace palmora {

// Parses the host part of a URL and returns its serialisation ("[...]" for IPv6).
// `opaque` is true for URLs whose scheme is not special.
Result<std::string> parseUrlHost(std::string_view input, bool opaque);

// The URL form of IDNA ToASCII (non-transitional, hyphens unchecked, not strict).
Result<std::string> domainToAscii(std::string_view domain);

} // namespace palmora
