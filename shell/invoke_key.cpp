/*
 * Fills a zeroed 16-byte buffer from the system random source and returns its Z85 text.
 */
#include "shell/invoke_key.h"

#include <array>
#include <cstdint>

#include "platform/system_random.h"
#include "support/z85.h"

namespace palmora {

std::string makeInvokeKey() {
  std::array<std::uint8_t, 16> bytes{};
  fillSystemRandom(bytes);
  return z85Encode(bytes).unwrap();
}

} // namespace palmora
