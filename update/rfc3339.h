#pragma once
// Internet date-time texts (RFC 3339): a full date, "T", a time with optional fraction and
// an offset ("Z" or +hh:mm / -hh:mm).

#include <string_view>

#include "support/result.h"

namespace palmora {

// Succeeds when the whole text is such a date-time naming a real instant; otherwise the
// error's message describes the first fault found.
Result<void> checkRfc3339DateTime(std::string_view text);

} // namespace palmora
