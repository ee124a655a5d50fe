/*
 * Decodes in two passes: validation reports the first symbol, length, padding or leftover-bit
 * error, then a bit accumulator emits a byte whenever eight bits are pending. Encoding packs three
 * bytes into a 24-bit group read as four 6-bit alphabet indices, with one or two trailing bytes
 * padded out.
 */
#include "support/base64.h"

#include <array>

namespace palmora {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// The 64 alphabet symbols map to their indices and every other byte, "=" included, to
// kNotInAlphabet.
constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<std::uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecodeTable = makeDecodeTable();

Error invalidSymbol(std::uint8_t symbol, std::size_t offset) {
  return makeError("Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".",
                   "InvalidSymbol");
}

} // namespace

Result<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  // Symbols run up to the first "="; everything from there on must be padding, and padding
  // may only stand in the third or fourth place of a group of four.
  const std::size_t symbols = std::min(text.find(kPad), text.size());
  for (std::size_t i = 0; i < symbols; ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (kDecodeTable[byte] == kNotInAlphabet)
      return invalidSymbol(byte, i);
  }
  if (symbols < text.size()) {
    // Padding cannot start a group or follow its first symbol: e.g. "AAAA=" has symbols = 4, so it
    // fails at offset 4.
    if (symbols % 4 < 2)
      return invalidSymbol(kPad, symbols);
    for (std::size_t i = symbols; i < text.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(text[i]);
      // A non-padding byte after "=" is reported itself when outside the alphabet, otherwise as a
      // misplaced pad.
      if (byte != kPad) {
        if (kDecodeTable[byte] == kNotInAlphabet)
          return invalidSymbol(byte, i);
        return invalidSymbol(kPad, symbols); // data after padding: the padding is misplaced
      }
    }
  }
  const std::size_t remainder = symbols % 4;
  if (remainder == 1)
    return makeError("Invalid input length: " + std::to_string(text.size()), "InvalidLength");
  const std::size_t padding = text.size() - symbols;
  // Padding must complete the group: remainder 2 needs two, 3 needs one, 0 none; e.g. "QQ=" has
  // one pad where two are needed.
  if (padding != (4 - remainder) % 4)
    return makeError("Invalid padding", "InvalidPadding");

  // Two or three symbols in the last group carry 4 or 2 bits that no output byte takes.
  if (remainder != 0) {
    const std::size_t last = symbols - 1;
    const std::uint8_t value = kDecodeTable[static_cast<std::uint8_t>(text[last])];
    // E.g. "QQ==" decodes to 0x41, while "QR==" fails because R's value 17 leaves a set bit in the
    // low four.
    const std::uint8_t leftoverMask = remainder == 2 ? 0x0F : 0x03;
    if ((value & leftoverMask) != 0) {
      return makeError("Invalid last symbol " + std::to_string(static_cast<std::uint8_t>(text[last])) +
                           ", offset " + std::to_string(last) + ", decoded value " + std::to_string(value) +
                           ".",
                       "InvalidLastSymbol");
    }
  }

  std::vector<std::uint8_t> out;
  out.reserve(symbols / 4 * 3 + (remainder == 0 ? 0 : remainder - 1));
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Unsigned overflow of the shifted accumulator is harmless: at most twelve bits are pending,
    // and only those are read.
    accumulator = (accumulator << 6) | kDecodeTable[static_cast<std::uint8_t>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
    }
  }
  return out;
}

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // E.g. the single byte 0x41 yields indices 16 and 16, so "QQ==".
    const std::uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : kPad;
    out += kPad;
  }
  return out;
}

std::string encodeBase64(std::string_view bytes) {
  // Reinterprets the characters as bytes without copying them.
  return encodeBase64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace palmora
