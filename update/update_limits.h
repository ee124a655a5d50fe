#pragma once
// The bounds the update attempt puts on what a server can make it hold or wait for, in one place.
// A hostile or broken server must never be able to take the client down with it.

#include <chrono>
#include <cstdint>

namespace palmora {

// A release manifest is a few hundred bytes; anything past this is no manifest. A larger body
// fails its endpoint like a transport error, and the next endpoint is asked.
inline constexpr std::uint64_t kManifestBodyLimit = 4ull << 20; // 4 MiB

// The release is held whole in memory: a larger one (by its Content-Length, or by what arrives)
// fails the attempt.
inline constexpr std::uint64_t kReleaseDownloadLimit = 1ull << 30; // 1 GiB

// How long all revocation checks of one request may take together; past it, a status that is
// still unknown counts as not revoked.
inline constexpr std::chrono::milliseconds kRevocationCheckTimeout{10000};

// An OCSP answer is a few KiB; a responder's body past this is an unusable answer.
inline constexpr std::uint64_t kOcspResponseLimit = 256u << 10; // 256 KiB

} // namespace palmora
