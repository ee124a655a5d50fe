#pragma once
// libsodium serves the updater's Ed25519 and BLAKE2b-512; it must be initialised once before
// use so that it picks the fastest implementations for this processor.

#include <sodium.h>

namespace palmora {

inline bool sodiumReady() {
  static const bool ready = sodium_init() >= 0; // thread-safe and idempotent
  return ready;
}

} // namespace palmora
