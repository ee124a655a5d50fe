/*
 * Helpers shared by the bridge transports: checking header texts, reading decimal callback ids,
 * and reading and writing page JSON.
 */
#include "shell/bridge_request.h"

#include <limits>

namespace palmora {
namespace {

// Deeper than any call of the hosted page nests its arguments.
constexpr int kPageJsonDepthLimit = 128;

// Counts brackets outside string literals and stops once more than the limit are open, so text
// nested 129 deep is refused before the parser recurses into it. Escapes inside strings are
// skipped, so an escaped quote does not end the string.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit)
        return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

} // namespace

bool isVisibleAsciiHeaderValue(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E))
      return false;
  }
  return true;
}

std::optional<std::uint32_t> parseDecimalU32(std::string_view text) {
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit value cannot overflow; "4294967296" fails at its
    // last digit.
    if (value > std::numeric_limits<std::uint32_t>::max())
      return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string jsonText(const nlohmann::json& value) {
  // Compact output without ASCII escaping; invalid UTF-8 in strings is replaced rather than thrown
  // on.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<nlohmann::json> parsePageJson(std::string_view text, const nlohmann::json::parser_callback_t& watch) {
  if (nestsDeeperThan(text, kPageJsonDepthLimit))
    return makeError("recursion limit exceeded");
  try {
    return nlohmann::json::parse(text, watch);
  } catch (const nlohmann::json::exception& failure) {
    return makeError(failure.what());
  }
}

} // namespace palmora
