// The default window icon as part of the definition: made from the executable's icon, and left
// out without disturbing anything else when that icon cannot be made.

#include <gtest/gtest.h>

#include "definition/app_definition.h"
#include "definition/default_window_icon.h"
#include "platform/embedded_icon_system.h"

namespace palmora {
namespace {

TEST(AppDefinitionIcon, HoldsTheExecutablesIconAtThirtyTwoSquare) {
  const AppDefinition definition = buildAppDefinition(EmbeddedAssetTable{});
  ASSERT_TRUE(definition.defaultWindowIcon.has_value());
  EXPECT_EQ(definition.defaultWindowIcon->width, 32u);
  EXPECT_EQ(definition.defaultWindowIcon->height, 32u);
  EXPECT_EQ(definition.defaultWindowIcon->rgba.size(), 4096u);
  EXPECT_EQ(definition.defaultWindowIcon, loadDefaultWindowIcon());
  EXPECT_FALSE(definition.appIcon.has_value());
}

TEST(AppDefinitionIcon, MissingOrDamagedIconResourceStillBuildsTheDefinition) {
  const AppDefinition reference = buildAppDefinition(EmbeddedAssetTable{});
  const std::uint8_t garbage[] = {0, 0, 1, 0, 1, 0, 32, 32};
  const IconResources cases[] = {{}, {{kApplicationIconResource, garbage}}};
  for (const IconResources& resources : cases) {
    EmbeddedIconSystem icons(resources);
    const AppDefinition definition = buildAppDefinition(EmbeddedAssetTable{}, icons);
    EXPECT_FALSE(definition.defaultWindowIcon.has_value());
    EXPECT_EQ(definition.config, reference.config);
    EXPECT_EQ(definition.package, reference.package);
    EXPECT_EQ(icons.liveObjects(), 0u);
  }
}

} // namespace
} // namespace palmora
