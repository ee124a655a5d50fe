#pragma once
// Content sniffing: names the media type of bytes by their leading signature, for local
// assets whose extension does not decide their type.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace palmora {

using SniffTest = bool (*)(std::span<const std::uint8_t> bytes);

struct SniffSignature {
  std::string_view mediaType;
  std::string_view extension;
  SniffTest matches;
};

// Every signature, in the order they are tried.
std::span<const SniffSignature> sniffSignatures();

// The media type of the first signature the bytes match, or nothing.
std::optional<std::string_view> sniffMediaType(std::span<const std::uint8_t> bytes);

} // namespace palmora
