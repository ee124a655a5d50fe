/*
 * Checks that GlobPattern::compile accepts each pattern in a table and that matches gives the
 * expected answer for its label, with text() returning the source unchanged. It then checks the
 * exact message and kind for malformed patterns, and that a label which is not valid UTF-8 is
 * compared byte for byte.
 */
#include "support/glob_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palmora {
namespace {

struct MatchCase {
  std::string pattern;
  std::string label;
  bool matches;
};

const std::vector<MatchCase> kMatchCases = {
    // Literal text matches the whole label, case-sensitively.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "main2", false},
    {"main", "mai", false},
    {"main", "", false},
    {"", "", true},
    {"", "main", false},
    // `*` matches any run, separators included.
    {"ma*", "main", true},
    {"ma*", "mainframe", true},
    {"ma*", "ma", true},
    {"ma*", "m", false},
    {"*", "", true},
    {"*", "a/b\\c", true},
    {"a*b", "a/x\\y/b", true},
    {"*in", "main", true},
    {"*in", "mainframe", false},
    {"m*n*e", "mainframe", true},
    // `?` matches exactly one character, a separator or a multi-byte one included.
    {"ma?n", "main", true},
    {"ma?n", "man", false},
    {"a?b", "a/b", true},
    {"?", "\xc3\xa9", true},
    {"??", "\xc3\xa9", false},
    // Sets, ranges and negated sets match one character.
    {"win[0-9]", "win7", true},
    {"win[0-9]", "winx", false},
    {"win[0-9]", "win10", false},
    {"[abc]x", "bx", true},
    {"[abc]x", "dx", false},
    {"[!abc]x", "dx", true},
    {"[!abc]x", "ax", false},
    {"[!0-9]", "/", true},
    {"[a-cx-z]", "y", true},
    {"[a-cx-z]", "m", false},
    {"[]]", "]", true},
    {"[!]]", "]", false},
    {"[!]]", "a", true},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[*?]", "*", true},
    {"[*?]", "x", false},
    // `**` as a whole component stands for any number of components.
    {"**", "a/b/c", true},
    {"**", "", true},
    {"a/**/b", "a/b", true},
    {"a/**/b", "a/x/y/b", true},
    {"a\\**\\b", "a\\x\\b", true},
    {"a/**/b", "a/x\\y/b", true},
    {"a/**/b", "a\\x/b", false},
    {"a/**/b", "a/xb", false},
    {"**/main", "main", true},
    {"**/main", "x/main", true},
    {"**/main", "xmain", false},
    {"a/**", "a/", true},
    {"a/**", "a/b/c", true},
    {"a/**", "a", false},
    // Everything else is literal.
    {"a.b+c(d)^$|{e}", "a.b+c(d)^$|{e}", true},
    {"a.b", "axb", false},
    {"\\", "\\", true},
};

TEST(GlobPattern, MatchesByTheLabelRules) {
  for (const MatchCase& c : kMatchCases) {
    const auto pattern = GlobPattern::compile(c.pattern);
    // The ASSERT stops this case before a failed result is dereferenced.
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
    EXPECT_EQ(pattern->matches(c.label), c.matches)
        << "pattern \"" << c.pattern << "\", label \"" << c.label << "\"";
    // text() must give back the pattern exactly as written.
    EXPECT_EQ(pattern->text(), c.pattern);
  }
}

struct ErrorCase {
  std::string pattern;
  std::string message;
};

// Character positions in these messages count from 1; in "ma**" the first star is character 3.
// "[]" and "[!]" have no closing bracket because a ] in that position is a member, as the match
// cases with []] show.
const std::vector<ErrorCase> kErrorCases = {
    {"ma**",
     "invalid label pattern \"ma**\": `**` at character 3 must be a whole component between separators"},
    {"**a",
     "invalid label pattern \"**a\": `**` at character 1 must be a whole component between separators"},
    {"a/**b",
     "invalid label pattern \"a/**b\": `**` at character 3 must be a whole component between separators"},
    {"a/***", "invalid label pattern \"a/***\": more than two `*` in a row at character 3"},
    {"win[0-9", "invalid label pattern \"win[0-9\": the set opened at character 4 has no closing `]`"},
    {"[", "invalid label pattern \"[\": the set opened at character 1 has no closing `]`"},
    {"[]", "invalid label pattern \"[]\": the set opened at character 1 has no closing `]`"},
    {"[!]", "invalid label pattern \"[!]\": the set opened at character 1 has no closing `]`"},
    {"[z-a]", "invalid label pattern \"[z-a]\": range in the set at character 1 ends before it starts"},
};

TEST(GlobPattern, RefusesMalformedPatternsWithClearTexts) {
  for (const ErrorCase& c : kErrorCases) {
    const auto pattern = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(pattern.ok()) << c.pattern;
    EXPECT_EQ(pattern.error().message, c.message);
    // Every malformed pattern reports the same kind; only the message tells them apart.
    EXPECT_EQ(pattern.error().kind, "InvalidLabelPattern");
  }
}

TEST(GlobPattern, MalformedUtf8InALabelComparesByteForByte) {
  // unwrap takes the pattern directly because compile is expected to succeed here. The ? still
  // matches one byte, and \xff matches only itself, not another invalid byte such as \xfe.
  const auto pattern = GlobPattern::compile("a\xff?").unwrap();
  // The literal is split in two because \xffb would be read as a single hex escape.
  EXPECT_TRUE(pattern.matches("a\xff"
                              "b"));
  EXPECT_FALSE(pattern.matches("a\xfe"
                               "b"));
}

} // namespace
} // namespace palmora
