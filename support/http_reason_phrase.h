#pragma once
// Standard HTTP reason phrases.

#include <optional>
#include <string_view>

namespace palmora {

// The standard reason phrase of a status code ("Not Found" for 404), or none for a code
// that has no registered phrase.
std::optional<std::string_view> canonicalReasonPhrase(int status);

} // namespace palmora
