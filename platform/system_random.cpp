/*
 * Fills a buffer from getrandom, looping because a call may return fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "platform/system_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/panic.h"

namespace palmora {

void fillSystemRandom(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      // Any failure other than an interruption ends the program through panic, rather than
      // returning a partly filled buffer.
      panic(std::string("the system random source failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
}

} // namespace palmora
