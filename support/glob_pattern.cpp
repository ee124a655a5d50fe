/*
 * Compiles a label pattern into a flat token list and matches labels against it. Pattern and label
 * go through the same UTF-8 decoding, so tokens compare whole characters and a malformed byte
 * matches only the same malformed byte. compile makes one left-to-right pass and reports a bad
 * pattern as an InvalidLabelPattern error with a 1-based character position. matches tracks the
 * set of reachable label positions token by token, without backtracking.
 */
#include "support/glob_pattern.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace palmora {
namespace {

// Both `/` and `\` separate components, for the `**` checks and for matching alike.
bool isSeparator(char32_t c) {
  return c == U'/' || c == U'\\';
}

// Decodes UTF-8 into characters. A byte that does not start a well-formed sequence stands
// for itself (mapped into the low-surrogate range, which no decoded character occupies), so
// malformed labels still compare byte by byte instead of failing.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
      minimum = 0x10000;
    }
    // Fails for a sequence cut short by the end of the text, or for a lead byte that starts none
    // (0x80 to 0xBF, or 0xF8 and up, where length stays 0).
    bool wellFormed = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      wellFormed = (next & 0xC0) == 0x80;
      value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong and out-of-range values: C0 80 gives 0, below the minimum 0x80, so C0
    // becomes 0xDCC0 and 80, read alone, becomes 0xDC80.
    wellFormed = wellFormed && value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    if (wellFormed) {
      out.push_back(value);
      i += length;
    } else {
      out.push_back(0xDC00 + lead);
      ++i;
    }
  }
  return out;
}

GlobPattern::Token tokenOf(GlobPattern::Token::Kind kind) {
  GlobPattern::Token token;
  token.kind = kind;
  return token;
}

Error patternError(std::string_view text, const std::string& problem) {
  return makeError("invalid label pattern \"" + std::string(text) + "\": " + problem, "InvalidLabelPattern");
}

} // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
  using Kind = Token::Kind;
  const std::u32string chars = decode(text);
  GlobPattern pattern;
  pattern.text_ = std::string(text);
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (c == U'?') {
      pattern.tokens_.push_back(tokenOf(Kind::AnyOne));
      ++i;
    } else if (c == U'*') {
      // Counts the whole run, so `***` is refused rather than read as `**` plus `*`.
      std::size_t run = 0;
      while (i + run < chars.size() && chars[i + run] == U'*')
        ++run;
      if (run > 2) {
        return patternError(text, "more than two `*` in a row at character " + std::to_string(i + 1));
      }
      if (run == 1) {
        pattern.tokens_.push_back(tokenOf(Kind::AnyRun));
        i += 1;
        continue;
      }
      const bool startsComponent = i == 0 || isSeparator(chars[i - 1]);
      const std::size_t after = i + 2;
      const bool endsComponent = after == chars.size() || isSeparator(chars[after]);
      if (!startsComponent || !endsComponent) {
        return patternError(text, "`**` at character " + std::to_string(i + 1) +
                                      " must be a whole component between separators");
      }
      if (after == chars.size()) {
        pattern.tokens_.push_back(tokenOf(Kind::AnyRun)); // a trailing `**` takes the rest
        i = after;
      } else {
        pattern.tokens_.push_back(tokenOf(Kind::AnyComponents)); // takes its separator along
        i = after + 1;
      }
    } else if (c == U'[') {
      const std::size_t open = i;
      Token set = tokenOf(Kind::Set);
      std::size_t k = i + 1;
      if (k < chars.size() && chars[k] == U'!') {
        set.negated = true;
        ++k;
      }
      // The first character of a set is taken as a member even when it is `]`.
      bool first = true;
      bool closed = false;
      while (k < chars.size()) {
        if (chars[k] == U']' && !first) {
          closed = true;
          break;
        }
        first = false;
        char32_t low = chars[k];
        char32_t high = low;
        // A `-` makes a range only when a character other than `]` follows it, so `[a-]` holds `a`
        // and `-`.
        if (k + 2 < chars.size() && chars[k + 1] == U'-' && chars[k + 2] != U']') {
          high = chars[k + 2];
          if (high < low) {
            return patternError(text, "range in the set at character " + std::to_string(open + 1) +
                                          " ends before it starts");
          }
          k += 3;
        } else {
          k += 1;
        }
        set.ranges.push_back({low, high});
      }
      if (!closed) {
        return patternError(text, "the set opened at character " + std::to_string(open + 1) +
                                      " has no closing `]`");
      }
      pattern.tokens_.push_back(std::move(set));
      i = k + 1;
    } else {
      // Anything else, separators included, is a literal; there is no escape character.
      Token literal = tokenOf(Kind::Literal);
      literal.literal = c;
      pattern.tokens_.push_back(std::move(literal));
      ++i;
    }
  }
  return pattern;
}

bool GlobPattern::matches(std::string_view label) const {
  using Kind = Token::Kind;
  const std::u32string chars = decode(label);
  const std::size_t n = chars.size();
  // reach[j]: the tokens so far can consume exactly the first j characters.
  std::vector<std::uint8_t> reach(n + 1, 0);
  // next is rebuilt for each token and swapped in. An empty pattern leaves only reach[0] set, so
  // it matches only the empty label.
  std::vector<std::uint8_t> next(n + 1, 0);
  reach[0] = 1;
  for (const Token& token : tokens_) {
    std::fill(next.begin(), next.end(), 0);
    switch (token.kind) {
    // Every position from the first reached one onward becomes reachable: reach {0,1,0,0} gives
    // {0,1,1,1}.
    case Kind::AnyRun: {
      bool seen = false;
      for (std::size_t j = 0; j <= n; ++j) {
        seen = seen || reach[j];
        next[j] = seen;
      }
      break;
    }
    case Kind::AnyComponents: {
      // Nothing, or any run of characters that ends with a separator.
      bool seenBefore = false;
      for (std::size_t j = 0; j <= n; ++j) {
        // j is reached with nothing taken, or from an earlier reached position when chars[j-1] is
        // a separator. For `a/x/b` with reach[2] set, j = 4 follows because chars[3] is `/`.
        next[j] = reach[j] || (j > 0 && seenBefore && isSeparator(chars[j - 1]));
        seenBefore = seenBefore || reach[j];
      }
      break;
    }
    default:
      // Each reached j advances to j + 1 only if chars[j] fits; position n cannot advance.
      for (std::size_t j = 0; j < n; ++j) {
        if (!reach[j])
          continue;
        const char32_t c = chars[j];
        bool ok = false;
        if (token.kind == Kind::AnyOne) {
          ok = true;
        } else if (token.kind == Kind::Literal) {
          ok = c == token.literal;
        } else {
          const bool inSet = std::any_of(token.ranges.begin(), token.ranges.end(),
                                         [c](const Range& r) { return r.first <= c && c <= r.last; });
          // `[!a-c]` accepts `d`: inSet is false and negated is true.
          ok = inSet != token.negated;
        }
        next[j + 1] = ok;
      }
      break;
    }
    reach.swap(next);
  }
  return reach[n] != 0;
}

} // namespace palmora
