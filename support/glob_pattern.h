#pragma once
// Shell-style wildcard patterns for window and web-view labels.
//
// `?` matches one character, `*` any run of characters (separators included), `[...]` one
// character of a set with `a-z` ranges, `[!...]` one character outside the set, and `**` any
// run of whole components when it stands as a component of its own between the separators
// `/` and `\`. Every other character matches itself. A pattern matches a whole label,
// case-sensitively.

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace palmora {

class GlobPattern {
public:
  static Result<GlobPattern> compile(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, AnyComponents, Set };
    Kind kind = Kind::Literal;
    char32_t literal = 0;      // Literal
    std::vector<Range> ranges; // Set
    bool negated = false;      // Set: matches outside the ranges
  };

private:
  std::string text_;
  std::vector<Token> tokens_;
};

} // namespace palmora
