#include "support/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palmora {
namespace {

SemVer parsed(std::string_view text) {
  auto result = parseSemVer(text);
  EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().message);
  return result.ok() ? *result : SemVer{};
}

TEST(SemVerParse, ReadsEveryPart) {
  struct Case {
    std::string text;
    SemVer expected;
  };
  const std::vector<Case> cases = {
      {"1.0.1", {1, 0, 1, {}, {}}},
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"1.0.2-beta", {1, 0, 2, {"beta"}, {}}},
      {"1.0.1-rc.1", {1, 0, 1, {"rc", "1"}, {}}},
      {"1.0.1+build.5", {1, 0, 1, {}, {"build", "5"}}},
      {"1.2.0+build5", {1, 2, 0, {}, {"build5"}}},
      {"1.0.0-alpha-1.0a.x-y-z+001.sha-5114f85",
       {1, 0, 0, {"alpha-1", "0a", "x-y-z"}, {"001", "sha-5114f85"}}},
      {"1.0.0--", {1, 0, 0, {"-"}, {}}},
      {"1.0.0-0", {1, 0, 0, {"0"}, {}}},
      {"10.20.30+0", {10, 20, 30, {}, {"0"}}},
      {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, {}, {}}},
  };
  for (const auto& c : cases) {
    auto result = parseSemVer(c.text);
    ASSERT_TRUE(result.ok()) << c.text << ": " << result.error().message;
    EXPECT_EQ(*result, c.expected) << c.text;
    EXPECT_EQ(result->toString(), c.text);
  }
}

TEST(SemVerParse, RefusesWhatIsNotStrictSemVer) {
  struct Case {
    std::string text;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"", "Empty"},
      {"1", "UnexpectedEnd"},
      {"1.2", "UnexpectedEnd"},
      {"1.2.", "UnexpectedEnd"},
      {"v1.0.1", "UnexpectedCharacter"}, // callers remove a leading "v" themselves
      {" 1.0.1", "UnexpectedCharacter"},
      {"1.0.1 ", "UnexpectedCharacter"},
      {"1.0.1.2", "UnexpectedCharacter"},
      {"1..1", "UnexpectedCharacter"},
      {"1.a.1", "UnexpectedCharacter"},
      {"-1.0.0", "UnexpectedCharacter"},
      {"01.0.0", "LeadingZero"},
      {"1.00.0", "LeadingZero"},
      {"1.0.01", "LeadingZero"},
      {"1.0.0-01", "LeadingZero"},
      {"1.0.0-rc.007", "LeadingZero"},
      {"18446744073709551616.0.0", "Overflow"},
      {"1.0.0-", "EmptyIdentifier"},
      {"1.0.0-rc..1", "EmptyIdentifier"},
      {"1.0.0-rc.", "EmptyIdentifier"},
      {"1.0.0-+1", "EmptyIdentifier"},
      {"1.0.0+", "EmptyIdentifier"},
      {"1.0.0+a..b", "EmptyIdentifier"},
      {"1.0.0-rc_1", "UnexpectedCharacter"},
      {"1.0.0+a+b", "UnexpectedCharacter"},
      {"1.0.0-\xC3\xA9", "UnexpectedCharacter"},
  };
  for (const auto& c : cases) {
    auto result = parseSemVer(c.text);
    ASSERT_FALSE(result.ok()) << "accepted: " << c.text;
    EXPECT_EQ(result.error().kind, c.kind) << c.text << ": " << result.error().message;
    EXPECT_FALSE(result.error().message.empty());
  }
}

TEST(SemVerParse, BuildIdentifiersMayHaveLeadingZeros) {
  EXPECT_EQ(parsed("1.0.0+01").build, std::vector<std::string>{"01"});
}

// Each list is in strictly ascending order.
TEST(SemVerOrder, FollowsTheUpdateOrder) {
  const std::vector<std::vector<std::string>> chains = {
      {"1.0.0", "1.0.1", "1.0.2-beta", "1.0.2"},
      {"1.0.1-rc.1", "1.0.1", "1.0.1+1", "1.0.1+7"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
       "1.0.0-rc.1", "1.0.0"},
      {"1.9.0", "1.10.0", "1.11.0", "2.0.0", "2.1.0", "2.1.1"},
      {"1.0.0-9", "1.0.0-10", "1.0.0-99999999999999999999999", "1.0.0-A", "1.0.0-a", "1.0.0-aa"},
      {"1.0.0-rc.1+9", "1.0.0-rc.2", "1.0.0"},
      {"1.0.1+1", "1.0.1+01", "1.0.1+2", "1.0.1+10", "1.0.1+99999999999999999999999", "1.0.1+a"},
      {"1.0.1+0", "1.0.1+00", "1.0.1+000"},
      {"1.0.1+build", "1.0.1+build.5", "1.0.1+build5"},
      {"1.0.1+a", "1.0.1+a.1", "1.0.1+a.b", "1.0.1+b"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const SemVer lower = parsed(chain[i]), higher = parsed(chain[i + 1]);
      EXPECT_LT(lower, higher) << chain[i] << " < " << chain[i + 1];
      EXPECT_GT(higher, lower) << chain[i + 1] << " > " << chain[i];
      EXPECT_NE(lower, higher);
    }
  }
}

TEST(SemVerOrder, EqualityCountsEveryField) {
  EXPECT_EQ(parsed("1.0.1"), parsed("1.0.1"));
  EXPECT_EQ(parsed("1.0.1-rc.1+b.2"), parsed("1.0.1-rc.1+b.2"));
  EXPECT_EQ(parsed("1.0.1-rc.1+b.2") <=> parsed("1.0.1-rc.1+b.2"), std::strong_ordering::equal);
  EXPECT_NE(parsed("1.2.0+build5"), parsed("1.2.0"));
  EXPECT_NE(parsed("1.0.1+1"), parsed("1.0.1+01"));
  EXPECT_NE(parsed("1.0.0"), parsed("1.0.1"));
  EXPECT_NE(parsed("1.0.1-rc"), parsed("1.0.1"));
}

TEST(SemVerText, WritesTheVersionBack) {
  EXPECT_EQ((SemVer{1, 0, 1, {}, {}}).toString(), "1.0.1");
  EXPECT_EQ((SemVer{1, 0, 1, {}, {"build", "5"}}).toString(), "1.0.1+build.5");
  EXPECT_EQ((SemVer{2, 3, 4, {"rc", "1"}, {"7"}}).toString(), "2.3.4-rc.1+7");
}

} // namespace
} // namespace palmora
