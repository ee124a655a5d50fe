#include "support/url_host.h"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "support/ascii.h"
#include "support/lossy_utf8.h"
#include "support/percent_encoding.h"

namespace palmora {

namespace {

Error ipv4Error() {
  return makeError("invalid IPv4 address", "InvalidIpv4Address");
}
Error ipv6Error() {
  return makeError("invalid IPv6 address", "InvalidIpv6Address");
}
Error idnaError() {
  return makeError("invalid international domain name", "IdnaError");
}
Error invalidCharacterError() {
  return makeError("host contains a forbidden character", "InvalidDomainCharacter");
}

bool isForbiddenHostByte(unsigned char c) {
  switch (c) {
  case 0x00:
  case '\t':
  case '\n':
  case '\r':
  case ' ':
  case '#':
  case '/':
  case ':':
  case '<':
  case '>':
  case '?':
  case '@':
  case '[':
  case '\\':
  case ']':
  case '^':
  case '|':
    return true;
  default:
    return false;
  }
}

bool isForbiddenDomainByte(unsigned char c) {
  return isForbiddenHostByte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// ---- IPv4 ----------------------------------------------------------------------------

// Values above 2^32 are clamped: any of them is already out of range.
constexpr std::uint64_t kIpv4Overflow = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parseIpv4Number(std::string_view input) {
  if (input.empty())
    return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = hexDigitValue(c);
    if (digit < 0 || digit >= radix)
      return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kIpv4Overflow)
      value = kIpv4Overflow;
  }
  return value;
}

bool endsInNumber(std::string_view domain) {
  std::vector<std::string_view> parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1)
      return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool allDigits = true;
    for (char c : last)
      allDigits = allDigits && isAsciiDigit(c);
    if (allDigits)
      return true;
  }
  return parseIpv4Number(last).has_value();
}

Result<std::string> parseIpv4(std::string_view input) {
  std::vector<std::string_view> parts = split(input, '.');
  if (parts.back().empty() && parts.size() > 1)
    parts.pop_back();
  if (parts.size() > 4)
    return ipv4Error();
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<std::uint64_t> number = parseIpv4Number(part);
    if (!number)
      return ipv4Error();
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255)
      return ipv4Error();
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit)
    return ipv4Error();
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0)
      out += '.';
  }
  return out;
}

// ---- IPv6 ----------------------------------------------------------------------------

Result<std::string> parseIpv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t pieceIndex = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const std::size_t size = input.size();
  auto at = [&](std::size_t i) -> int { return i < size ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':')
      return ipv6Error();
    pointer += 2;
    ++pieceIndex;
    compress = pieceIndex;
  }
  while (at(pointer) != -1) {
    if (pieceIndex == 8)
      return ipv6Error();
    if (at(pointer) == ':') {
      if (compress)
        return ipv6Error();
      ++pointer;
      ++pieceIndex;
      compress = pieceIndex;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && pointer < size && hexDigitValue(input[pointer]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hexDigitValue(input[pointer]));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0)
        return ipv6Error();
      pointer -= length;
      if (pieceIndex > 6)
        return ipv6Error();
      int numbersSeen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4Piece;
        if (numbersSeen > 0) {
          if (at(pointer) == '.' && numbersSeen < 4)
            ++pointer;
          else
            return ipv6Error();
        }
        if (pointer >= size || !isAsciiDigit(input[pointer]))
          return ipv6Error();
        while (pointer < size && isAsciiDigit(input[pointer])) {
          unsigned number = static_cast<unsigned>(input[pointer] - '0');
          if (!ipv4Piece)
            ipv4Piece = number;
          else if (*ipv4Piece == 0)
            return ipv6Error();
          else
            ipv4Piece = *ipv4Piece * 10 + number;
          if (*ipv4Piece > 255)
            return ipv6Error();
          ++pointer;
        }
        address[pieceIndex] = static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + *ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4)
          ++pieceIndex;
      }
      if (numbersSeen != 4)
        return ipv6Error();
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1)
        return ipv6Error();
    } else if (at(pointer) != -1) {
      return ipv6Error();
    }
    address[pieceIndex] = static_cast<std::uint16_t>(value);
    ++pieceIndex;
  }
  if (compress) {
    std::size_t swaps = pieceIndex - *compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[*compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return ipv6Error();
  }

  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compressAt;
  std::size_t bestLength = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0)
      ++end;
    if (end - i > bestLength) {
      bestLength = end - i;
      compressAt = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignoreZero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignoreZero && address[i] == 0)
      continue;
    ignoreZero = false;
    if (compressAt == i) {
      out += (i == 0) ? "::" : ":";
      ignoreZero = true;
      continue;
    }
    std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7)
      out += ':';
  }
  out += ']';
  return out;
}

// ---- IDNA ----------------------------------------------------------------------------

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Punycode (RFC 3492) decoding of an A-label's tail; nullopt when it is malformed.
std::optional<std::u32string> decodePunycode(std::string_view input) {
  constexpr std::uint64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  constexpr std::uint64_t kMax = 0x7FFFFFFF;
  auto adapt = [&](std::uint64_t delta, std::uint64_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint64_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
  };
  std::u32string output;
  std::size_t delimiter = input.rfind('-');
  std::size_t pos = 0;
  if (delimiter != std::string_view::npos && delimiter > 0) {
    for (std::size_t j = 0; j < delimiter; ++j)
      output += static_cast<char32_t>(input[j]);
    pos = delimiter + 1;
  }
  std::uint64_t n = 128, i = 0, bias = 72;
  while (pos < input.size()) {
    std::uint64_t oldi = i, w = 1;
    for (std::uint64_t k = kBase;; k += kBase) {
      if (pos >= input.size())
        return std::nullopt;
      char c = input[pos++];
      std::uint64_t digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<std::uint64_t>(c - '0' + 26);
      else if (c >= 'a' && c <= 'z')
        digit = static_cast<std::uint64_t>(c - 'a');
      else if (c >= 'A' && c <= 'Z')
        digit = static_cast<std::uint64_t>(c - 'A');
      else
        return std::nullopt;
      if (digit > (kMax - i) / w)
        return std::nullopt;
      i += digit * w;
      std::uint64_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (digit < t)
        break;
      if (w > kMax / (kBase - t))
        return std::nullopt;
      w *= kBase - t;
    }
    std::uint64_t points = output.size() + 1;
    bias = adapt(i - oldi, points, oldi == 0);
    if (i / points > kMax - n)
      return std::nullopt;
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
      return std::nullopt;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

std::optional<std::string> idn2ToAscii(const std::string& label) {
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(label.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK)
    return std::nullopt;
  std::string result(out);
  idn2_free(out);
  return result;
}

// An A-label is kept as it is written (lower-cased) when it decodes to a valid U-label.
bool isValidALabel(const std::string& label) {
  std::optional<std::u32string> decoded = decodePunycode(std::string_view(label).substr(4));
  if (!decoded || decoded->empty())
    return false;
  bool allAscii = true;
  for (char32_t cp : *decoded)
    allAscii = allAscii && cp < 0x80;
  if (allAscii)
    return false;
  std::string utf8;
  for (char32_t cp : *decoded)
    appendUtf8(utf8, cp);
  std::optional<std::string> roundTrip = idn2ToAscii(utf8);
  return roundTrip && *roundTrip == label;
}

// Full stops that IDNA maps to ".", so that labels can be split before mapping.
std::string unifyFullStops(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size(); ++i) {
    std::string_view rest = domain.substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
        rest.starts_with("\xEF\xBD\xA1")) {
      out += '.';
      i += 2;
      continue;
    }
    out += domain[i];
  }
  return out;
}

// IDNA mapping of a domain that holds non-ASCII text, label by label.
std::optional<std::string> mapLabels(std::string_view domain) {
  std::string unified = unifyFullStops(domain);
  std::string result;
  bool first = true;
  for (std::string_view label : split(unified, '.')) {
    if (!first)
      result += '.';
    first = false;
    if (isAscii(label)) {
      std::string lowered = lowerAscii(label);
      if (lowered.starts_with("xn--") && !isValidALabel(lowered))
        return std::nullopt;
      result += lowered;
      continue;
    }
    std::optional<std::string> mapped = idn2ToAscii(std::string(label));
    if (!mapped)
      return std::nullopt;
    result += *mapped;
  }
  return result;
}

} // namespace

Result<std::string> domainToAscii(std::string_view domain) {
  std::string result;
  if (isAscii(domain)) {
    // An ASCII domain is only lower-cased, A-labels included, as browsers do.
    result = lowerAscii(domain);
  } else if (domain.find('\0') != std::string_view::npos) {
    return invalidCharacterError(); // libidn2 reads C strings: a NUL would cut the domain short
  } else {
    std::optional<std::string> mapped = mapLabels(domain);
    if (!mapped)
      return idnaError();
    result = std::move(*mapped);
  }
  if (result.empty())
    return idnaError();
  for (char c : result)
    if (isForbiddenDomainByte(static_cast<unsigned char>(c)))
      return invalidCharacterError();
  return result;
}

Result<std::string> parseUrlHost(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2)
      return ipv6Error();
    return parseIpv6(input.substr(1, input.size() - 2));
  }
  if (opaque) {
    for (char c : input)
      if (isForbiddenHostByte(static_cast<unsigned char>(c)))
        return invalidCharacterError();
    return percentEncode(input, PercentEncodeSet::C0Control);
  }
  std::string domain = decodeUtf8Lossy(percentDecode(input));
  Result<std::string> ascii = domainToAscii(domain);
  if (!ascii)
    return ascii;
  if (endsInNumber(ascii.value()))
    return parseIpv4(ascii.value());
  return ascii;
}

} // namespace palmora
