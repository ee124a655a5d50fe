/*
 * Parses version text strictly into SemVer, writes it back and orders versions. Parser walks the
 * text once with a single position: the three numbers, then an optional "-" pre-release and an
 * optional "+" build part. It returns the first Error it meets, and that Error carries a kind
 * callers can branch on. Comparison goes field by field: the numbers, then the pre-release
 * identifiers, then the build identifiers. Each identifier list is compared item by item with its
 * own rule, and then by length.
 */
#include "support/semver.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

namespace palmora {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isIdentifierCharacter(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool isDigitsOnly(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isDigit);
}

// Printable ASCII is quoted and any other byte is shown as hex, so a tab reads 0x09; the 8-byte
// buffer holds "0xFF" and its terminator.
std::string describeCharacter(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F)
    return std::string("'") + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte));
  return hex;
}

class Parser {
public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<SemVer> parse() {
    if (text_.empty())
      return makeError("empty string, expected a semantic version", "Empty");
    SemVer version;
    if (auto error = number(version.major, "major", '.'))
      return *error;
    if (auto error = number(version.minor, "minor", '.'))
      return *error;
    // The patch number takes no separator; what follows it must be "-", "+" or the end.
    if (auto error = number(version.patch, "patch", 0))
      return *error;
    if (peek() == '-') {
      ++position_;
      if (auto error = identifiers(version.preRelease, "pre-release", true))
        return *error;
    }
    if (peek() == '+') {
      ++position_;
      if (auto error = identifiers(version.build, "build metadata", false))
        return *error;
    }
    // Trailing text fails here, as in "1.2.3 " or "1.2.3-a_b", where the identifiers stop at "_".
    if (!atEnd())
      return unexpected("after the version");
    return version;
  }

private:
  bool atEnd() const { return position_ >= text_.size(); }
  // At the end, '\0' is neither a digit nor an identifier character, so every scanning loop stops
  // there without a bound check of its own.
  char peek() const { return atEnd() ? '\0' : text_[position_]; }

  Error unexpected(const std::string& where) const {
    if (atEnd())
      return makeError("unexpected end of input " + where, "UnexpectedEnd");
    return makeError("unexpected character " + describeCharacter(peek()) + " " + where,
                     "UnexpectedCharacter");
  }

  // One numeric part, then the separator that must follow it (none after the patch number).
  std::optional<Error> number(std::uint64_t& out, const std::string& part, char separator) {
    const std::string where = "while parsing " + part + " version number";
    if (!isDigit(peek()))
      return unexpected(where);
    const std::size_t start = position_;
    std::uint64_t value = 0;
    while (isDigit(peek())) {
      const std::uint64_t digit = static_cast<std::uint64_t>(peek() - '0');
      // The test comes before the multiply: at value 1844674407370955161, digit 5 still fits (the
      // result is the uint64_t maximum), while digit 6 is refused.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        return makeError(part + " version number is too large", "Overflow");
      value = value * 10 + digit;
      ++position_;
    }
    // This is checked only after every digit is read, so "0" passes and "01" fails.
    if (text_[start] == '0' && position_ - start > 1)
      return makeError("invalid leading zero in " + part + " version number", "LeadingZero");
    if (separator != 0) {
      if (peek() != separator)
        return unexpected("after " + part + " version number");
      ++position_;
    }
    out = value;
    return std::nullopt;
  }

  // Dot-separated identifiers up to "+" or the end.
  std::optional<Error> identifiers(std::vector<std::string>& out, const std::string& part,
                                   bool numericWithoutLeadingZero) {
    for (;;) {
      const std::size_t start = position_;
      while (isIdentifierCharacter(peek()))
        ++position_;
      std::string_view identifier = text_.substr(start, position_ - start);
      // An empty identifier at the end, or before "." or "+", is reported as such ("1.0.0-",
      // "1.0.0-a..b"); any other byte is unexpected.
      if (identifier.empty()) {
        if (atEnd() || peek() == '.' || peek() == '+')
          return makeError("empty identifier segment in " + part, "EmptyIdentifier");
        return unexpected("while parsing " + part);
      }
      // Only pre-release identifiers are checked: "1.0.0-01" fails, while "1.0.0+01" and
      // "1.0.0-01a" pass.
      if (numericWithoutLeadingZero && identifier.size() > 1 && identifier[0] == '0' &&
          isDigitsOnly(identifier))
        return makeError("invalid leading zero in " + part + " identifier", "LeadingZero");
      out.emplace_back(identifier);
      if (peek() != '.')
        return std::nullopt;
      ++position_;
    }
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

std::strong_ordering compareText(std::string_view a, std::string_view b) {
  const int order = a.compare(b); // byte by byte, a proper prefix lower
  return order < 0 ? std::strong_ordering::less
                   : (order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

// Digit-only pre-release identifiers have no leading zeros: length, then bytes, is numeric order.
std::strong_ordering comparePreReleaseIdentifier(const std::string& a, const std::string& b) {
  const bool aDigits = isDigitsOnly(a), bDigits = isDigitsOnly(b);
  if (aDigits != bDigits)
    return aDigits ? std::strong_ordering::less : std::strong_ordering::greater;
  // Digit strings have no leading zeros, so a longer one is larger ("9" < "10") and equal lengths
  // compare by bytes ("12" < "13"); other identifiers compare as bytes, so "alpha" < "alpha1".
  if (aDigits && a.size() != b.size())
    return a.size() <=> b.size();
  return compareText(a, b);
}

// Build identifiers may carry leading zeros: numeric value first, then more digits ranks higher.
std::strong_ordering compareBuildIdentifier(const std::string& a, const std::string& b) {
  const bool aDigits = isDigitsOnly(a), bDigits = isDigitsOnly(b);
  if (aDigits != bDigits)
    return aDigits ? std::strong_ordering::less : std::strong_ordering::greater;
  if (!aDigits)
    return compareText(a, b);
  std::string_view aValue(a), bValue(b);
  // find_first_not_of gives npos when every character is '0', and min turns that into the size,
  // leaving an empty view, so "0" and "00" both have value zero.
  aValue.remove_prefix(std::min(aValue.find_first_not_of('0'), aValue.size()));
  bValue.remove_prefix(std::min(bValue.find_first_not_of('0'), bValue.size()));
  if (aValue.size() != bValue.size())
    return aValue.size() <=> bValue.size();
  if (auto order = compareText(aValue, bValue); order != 0)
    return order;
  // When the values are the same, more digits ranks higher: "7" < "07" < "007".
  return a.size() <=> b.size();
}

template <class CompareIdentifier>
std::strong_ordering compareIdentifiers(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                        CompareIdentifier compareIdentifier) {
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i)
    if (auto order = compareIdentifier(a[i], b[i]); order != 0)
      return order;
  // When the shared part is equal, the longer list ranks higher, so "alpha" < "alpha.1".
  return a.size() <=> b.size();
}

std::string joined(const std::vector<std::string>& identifiers) {
  std::string text;
  for (std::size_t i = 0; i < identifiers.size(); ++i) {
    if (i > 0)
      text += '.';
    text += identifiers[i];
  }
  return text;
}

} // namespace

// For a parsed version the text written here matches the input, since numbers never carry leading
// zeros and identifiers are stored byte for byte.
std::string SemVer::toString() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!preRelease.empty())
    text += "-" + joined(preRelease);
  if (!build.empty())
    text += "+" + joined(build);
  return text;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0)
    return order;
  if (auto order = a.minor <=> b.minor; order != 0)
    return order;
  if (auto order = a.patch <=> b.patch; order != 0)
    return order;
  // A version without a pre-release ranks above one with it: 1.0.0-rc.1 < 1.0.0.
  if (a.preRelease.empty() != b.preRelease.empty())
    return a.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto order = compareIdentifiers(a.preRelease, b.preRelease, comparePreReleaseIdentifier); order != 0)
    return order;
  // An empty build list is shorter than any other, so 1.0.1 < 1.0.1+1.
  return compareIdentifiers(a.build, b.build, compareBuildIdentifier);
}

Result<SemVer> parseSemVer(std::string_view text) {
  return Parser(text).parse();
}

} // namespace palmora
