#pragma once
// Strict UTF-8 validation: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <string_view>

namespace palmora {

bool isValidUtf8(std::string_view bytes);

} // namespace palmora
