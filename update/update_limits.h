#pragma once
// The bounds the update attempt puts on what a server can make it hold or wait for, in one place.
// A hostile or broken server must never be able to take the client down with it.

#include <cstdint>

namespace palmora {

// A release manifest is a few hundred bytes; anything past this is no manifest. A larger body
// fails its endpoint like a transport error, and the next endpoint is asked.
inline constexpr std::uint64_t kManifestBodyLimit = 4ull << 20; // 4 MiB

// The release is held whole in memory: a larger one (by its Content-Length, or by what arrives)
// fails the attempt.
inline constexpr std::uint64_t kReleaseDownloadLimit = 1ull << 30; // 1 GiB

} // namespace palmora
