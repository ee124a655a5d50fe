#pragma once
// SipHash, a keyed hash for short inputs, in its 64- and 128-bit output forms.
// The client uses SipHash-1-3 (one compression round, three finalisation rounds); the
// round counts are parameters so the code can be checked against the 2-4 reference vectors.

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

namespace palmora {

struct SipHashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

struct SipHash128 {
  std::uint64_t h1 = 0; // first 64-bit half of the output
  std::uint64_t h2 = 0; // second 64-bit half of the output

  friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

enum class SipHashWidth { Bits64, Bits128 };

// Incremental hasher: feed any split of the input, then finish once with the width's call.
template <int CompressionRounds, int FinalisationRounds> class SipHasher {
public:
  SipHasher(SipHashKey key, SipHashWidth width)
      : v0_(key.k0 ^ 0x736f6d6570736575ULL), v1_(key.k1 ^ 0x646f72616e646f6dULL),
        v2_(key.k0 ^ 0x6c7967656e657261ULL), v3_(key.k1 ^ 0x7465646279746573ULL), width_(width) {
    if (width_ == SipHashWidth::Bits128)
      v1_ ^= 0xee;
  }

  void write(std::span<const std::uint8_t> bytes) {
    totalLength_ += bytes.size();
    for (std::uint8_t byte : bytes) {
      tail_ |= std::uint64_t{byte} << (8 * tailLength_);
      if (++tailLength_ == 8) {
        compress(tail_);
        tail_ = 0;
        tailLength_ = 0;
      }
    }
  }

  void write(std::string_view text) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  void writeU64Le(std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
      bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(bytes);
  }

  std::uint64_t finish64() { return closeInput(); }

  SipHash128 finish128() {
    SipHash128 out;
    out.h1 = closeInput();
    v1_ ^= 0xdd;
    rounds(FinalisationRounds);
    out.h2 = v0_ ^ v1_ ^ v2_ ^ v3_;
    return out;
  }

private:
  void rounds(int count) {
    for (int i = 0; i < count; ++i) {
      v0_ += v1_;
      v1_ = std::rotl(v1_, 13);
      v1_ ^= v0_;
      v0_ = std::rotl(v0_, 32);
      v2_ += v3_;
      v3_ = std::rotl(v3_, 16);
      v3_ ^= v2_;
      v0_ += v3_;
      v3_ = std::rotl(v3_, 21);
      v3_ ^= v0_;
      v2_ += v1_;
      v1_ = std::rotl(v1_, 17);
      v1_ ^= v2_;
      v2_ = std::rotl(v2_, 32);
    }
  }

  void compress(std::uint64_t block) {
    v3_ ^= block;
    rounds(CompressionRounds);
    v0_ ^= block;
  }

  std::uint64_t closeInput() {
    compress(tail_ | (totalLength_ << 56));
    v2_ ^= width_ == SipHashWidth::Bits128 ? 0xee : 0xff;
    rounds(FinalisationRounds);
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0; // bytes not yet forming a whole 8-byte block
  unsigned tailLength_ = 0;
  std::uint64_t totalLength_ = 0;
  SipHashWidth width_;
};

using SipHasher13 = SipHasher<1, 3>;

inline std::uint64_t sipHash13(SipHashKey key, std::span<const std::uint8_t> bytes) {
  SipHasher13 hasher(key, SipHashWidth::Bits64);
  hasher.write(bytes);
  return hasher.finish64();
}

inline SipHash128 sipHash13x128(SipHashKey key, std::span<const std::uint8_t> bytes) {
  SipHasher13 hasher(key, SipHashWidth::Bits128);
  hasher.write(bytes);
  return hasher.finish128();
}

} // namespace palmora
