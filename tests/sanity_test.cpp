/*
 * Checks that a Result holds either a value or an error with its message and kind, and that
 * unwrapping an error ends the process and prints the kind.
 */
#include <gtest/gtest.h>

#include "support/result.h"

namespace palmora {
namespace {

TEST(Result, CarriesValueOrError) {
  Result<int> good = 4;
  Result<int> bad = makeError("went wrong", "Broken");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "went wrong");
  EXPECT_EQ(bad.error().kind, "Broken");
}

TEST(ResultDeathTest, UnwrapOfErrorPanics) {
  EXPECT_DEATH((void)Result<int>(makeError("x", "Broken")).unwrap(), "Broken");
}

}  // namespace
}  // namespace palmora
