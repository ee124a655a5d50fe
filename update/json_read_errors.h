#pragma once
// The messages of the JSON reader for values that do not have the expected shape, shared by the
// readers of the update settings and of the release manifest.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace palmora::json_read {

// How a value that was not expected is named: "null", "boolean `true`", "string \"x\"", "map", ...
std::string describe(const nlohmann::ordered_json& value);

Error invalidType(const nlohmann::ordered_json& found, std::string_view expected);
Error invalidLength(std::size_t length, std::string_view expected);
Error missingField(std::string_view field);
Error duplicateField(std::string_view field);

} // namespace palmora::json_read
