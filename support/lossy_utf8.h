#pragma once
// Reads bytes as UTF-8, putting U+FFFD in place of each invalid sequence (one per maximal
// invalid subpart, the way browsers decode).

#include <string>
#include <string_view>

namespace palmora {

std::string decodeUtf8Lossy(std::string_view bytes);

} // namespace palmora
