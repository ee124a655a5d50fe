/*
 * Builds the error values for JSON of the wrong shape. describe names the offending value, so
 * invalidType yields, for example, "invalid type: integer `3`, expected a string".
 */
#include "update/json_read_errors.h"

namespace palmora::json_read {

using Json = nlohmann::ordered_json;

std::string describe(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null:
    return "null";
  case Json::value_t::boolean:
    return "boolean `" + value.dump() + "`";
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
    return "integer `" + value.dump() + "`";
  case Json::value_t::number_float:
    return "floating point `" + value.dump() + "`";
  // dump gives the string in JSON form, quotes and escapes included.
  case Json::value_t::string:
    // A value built in memory may hold bytes that are not UTF-8; they are shown replaced, not refused.
    return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Containers are named by kind only; their contents are never shown.
  case Json::value_t::array:
    return "sequence";
  case Json::value_t::object:
    return "map";
  // Covers the remaining value_t members, such as binary and discarded.
  default:
    return "unsupported value";
  }
}

Error invalidType(const Json& found, std::string_view expected) {
  return makeError("invalid type: " + describe(found) + ", expected " + std::string(expected), "InvalidType");
}

Error invalidLength(std::size_t length, std::string_view expected) {
  return makeError("invalid length " + std::to_string(length) + ", expected " + std::string(expected),
                   "InvalidLength");
}

Error missingField(std::string_view field) {
  return makeError("missing field `" + std::string(field) + "`", "MissingField");
}

Error duplicateField(std::string_view field) {
  return makeError("duplicate field `" + std::string(field) + "`", "DuplicateField");
}

} // namespace palmora::json_read
