/*
 * Checks, for a table of running and announced versions, what isUpdate returns under each
 * VersionRule. NewerOnly wants the announced version ordered above the running one. AnyDifferent
 * accepts any announced version that differs, even one that differs only in build metadata.
 */
#include <gtest/gtest.h>

#include "update/version_rule.h"

namespace palmora {
namespace {

struct RuleCase {
  const char* running;
  const char* announced;
  bool newerOnly;
  bool anyDifferent;
};

TEST(VersionRule, DecidesWhatCountsAsAnUpdate) {
  // The rows show the ordering: build metadata ranks above none and '+01' above '+1', a
  // pre-release ranks below its release, and numeric parts compare as numbers, so 10.0.0 is above
  // 2.0.0.
  const RuleCase cases[] = {
      {"1.0.1", "1.0.2", true, true},
      {"1.0.1", "1.0.1", false, false},
      {"1.0.1", "1.0.0", false, true},
      {"1.0.1", "1.0.1+1", true, true},
      {"1.0.1", "1.0.1+7", true, true},
      {"1.0.1", "1.0.2-beta", true, true},
      {"1.0.1-rc.1", "1.0.1", true, true},
      {"1.0.1", "1.0.1-rc.1", false, true},
      {"1.0.1+1", "1.0.1+01", true, true},
      {"1.0.1+01", "1.0.1+1", false, true},
      {"1.0.1+build.5", "1.0.1+build.5", false, false},
      {"1.0.1-alpha.1", "1.0.1-alpha.beta", true, true},
      {"2.0.0", "10.0.0", true, true},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " -> " + c.announced);
    const SemVer running = parseSemVer(c.running).unwrap();
    const SemVer announced = parseSemVer(c.announced).unwrap();
    EXPECT_EQ(isUpdate(VersionRule::NewerOnly, running, announced), c.newerOnly);
    EXPECT_EQ(isUpdate(VersionRule::AnyDifferent, running, announced), c.anyDifferent);
  }
}

} // namespace
} // namespace palmora
