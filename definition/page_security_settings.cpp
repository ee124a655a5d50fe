/*
 * Gives a script pattern's name: "brownfield" when it holds PlainPattern, "isolation" otherwise.
 */
#include "definition/page_security_settings.h"

namespace palmora {

const char* scriptPatternName(const ScriptPattern& pattern) {
  return std::holds_alternative<PlainPattern>(pattern) ? "brownfield" : "isolation";
}

} // namespace palmora
