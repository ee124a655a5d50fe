/*
 * Checks the catalogue returned by buildPermissionCatalogue against fixed counts and naming rules.
 * The fixture builds the catalogue, and each test walks its entries in key order. The tests check
 * that every command has exactly one allow and one deny permission, named from the command. They
 * check that each default group lists only allow permissions of its own entry, in a set order, and
 * that no optional field is filled. The counts are kept in kExpected.
 */
#include "definition/permission_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace palmora {
namespace {

// commands counts distinct names across both allowed and denied lists; permissions is the entry's
// permission count; defaultMembers is the size of its default group.
struct ExpectedEntry {
  std::string key;
  std::size_t commands;
  std::size_t permissions;
  std::size_t defaultMembers;
};

// Listed in the catalogue's iteration order, where "core" sorts before its "core:" prefixed keys.
// Outside "core", permissions is always twice commands (core:window: 79 commands, 158
// permissions). The permissions sum to 352 and the commands to 176, which are the totals checked
// below.
const std::vector<ExpectedEntry> kExpected = {
    {"core", 0, 0, 9},           {"core:app", 18, 36, 8},
    {"core:event", 4, 8, 4},     {"core:image", 5, 10, 5},
    {"core:menu", 22, 44, 22},   {"core:path", 9, 18, 9},
    {"core:resources", 1, 2, 1}, {"core:tray", 16, 32, 16},
    {"core:webview", 18, 36, 4}, {"core:window", 79, 158, 28},
    {"updater", 4, 8, 4},
};

class PermissionCatalogueTest : public ::testing::Test {
protected:
  // gtest makes a new fixture for each test, so each test gets its own freshly built catalogue.
  const PermissionCatalogue catalogue = buildPermissionCatalogue();
};

TEST_F(PermissionCatalogueTest, HoldsTheElevenEntriesInKeyOrderWithTheirCounts) {
  // Checked first so the iterator, advanced in step with kExpected, never passes end().
  ASSERT_EQ(catalogue.size(), kExpected.size());
  auto entry = catalogue.begin();
  std::size_t allPermissions = 0;
  std::set<std::string> allCommands;
  for (const ExpectedEntry& expected : kExpected) {
    SCOPED_TRACE(expected.key);
    ASSERT_EQ(entry->first, expected.key);
    std::set<std::string> commands;
    for (const auto& [id, permission] : entry->second.permissions) {
      commands.insert(permission.allowedCommands.begin(), permission.allowedCommands.end());
      commands.insert(permission.deniedCommands.begin(), permission.deniedCommands.end());
      // Each command is prefixed with its entry key, so one command name in two entries counts
      // twice toward the 176. Only allowed lists are used, because each command has one allow
      // permission.
      for (const auto& command : permission.allowedCommands)
        allCommands.insert(expected.key + "/" + command);
    }
    EXPECT_EQ(commands.size(), expected.commands);
    EXPECT_EQ(entry->second.permissions.size(), expected.permissions);
    ASSERT_TRUE(entry->second.defaultGroup.has_value());
    EXPECT_EQ(entry->second.defaultGroup->members.size(), expected.defaultMembers);
    allPermissions += entry->second.permissions.size();
    ++entry;
  }
  EXPECT_EQ(allPermissions, 352u);
  EXPECT_EQ(allCommands.size(), 176u);
}

TEST_F(PermissionCatalogueTest, CoreGathersTheBuiltInDefaultGroupsInOrder) {
  const CommandSetEntry& core = catalogue.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.defaultGroup.has_value());
  EXPECT_EQ(core.defaultGroup->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST_F(PermissionCatalogueTest, EveryCommandHasOneAllowAndOneDenyPermissionNamedByTheRule) {
  for (const auto& [key, entry] : catalogue) {
    SCOPED_TRACE(key);
    std::set<std::string> allowed;
    std::set<std::string> denied;
    for (const auto& [id, permission] : entry.permissions) {
      EXPECT_EQ(id, permission.identifier);
      const bool allows = permission.allowedCommands.size() == 1 && permission.deniedCommands.empty();
      const bool denies = permission.deniedCommands.size() == 1 && permission.allowedCommands.empty();
      ASSERT_TRUE(allows != denies) << id;
      const std::string& command = allows ? permission.allowedCommands[0] : permission.deniedCommands[0];
      EXPECT_EQ(id, allows ? allowPermissionName(command) : denyPermissionName(command));
      // insert's second is false on a duplicate, so a command may have at most one allow and one
      // deny. The set comparison at 140 then requires that each command has both.
      EXPECT_TRUE((allows ? allowed : denied).insert(command).second) << id;
    }
    EXPECT_EQ(allowed, denied);
  }
}

TEST_F(PermissionCatalogueTest, NamesFollowTheUnderscoreToHyphenRule) {
  EXPECT_EQ(allowPermissionName("app_hide"), "allow-app-hide");
  EXPECT_EQ(denyPermissionName("app_hide"), "deny-app-hide");
  EXPECT_EQ(allowPermissionName("set_show_menu_on_left_click"), "allow-set-show-menu-on-left-click");
  EXPECT_EQ(allowPermissionName("exit"), "allow-exit");
  const auto& app = catalogue.at("core:app").permissions;
  EXPECT_EQ(app.at("allow-exit").allowedCommands, std::vector<std::string>{"exit"});
  EXPECT_EQ(app.at("deny-exit").deniedCommands, std::vector<std::string>{"exit"});
}

TEST_F(PermissionCatalogueTest, PermissionsSortByIdentifierAllowBeforeDeny) {
  const auto& app = catalogue.at("core:app").permissions;
  std::vector<std::string> ids;
  for (const auto& [id, permission] : app)
    ids.push_back(id);
  // Yields the index of id, or ids.size() when it is absent.
  const auto at = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  // Identifiers sort as plain strings: "set-" < "shell-" < "supports-" by their second letters 'e'
  // < 'h' < 'u'.
  EXPECT_EQ(at("allow-shell-version"), at("allow-set-dock-visibility") + 1);
  EXPECT_EQ(at("allow-supports-multiple-windows"), at("allow-shell-version") + 1);
  EXPECT_EQ(ids.front(), "allow-app-hide");
  // The 18 allow permissions of core:app's 18 commands fill indices 0 to 17 because "allow-" sorts
  // before "deny-", so the first deny permission sits at 18.
  EXPECT_EQ(ids[18], "deny-app-hide");
}

TEST_F(PermissionCatalogueTest, DefaultGroupsHoldOnlyAllowPermissionsOfTheirOwnEntry) {
  for (const auto& [key, entry] : catalogue) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(entry.defaultGroup.has_value());
    EXPECT_EQ(entry.defaultGroup->identifier, "default");
    EXPECT_EQ(entry.defaultGroup->description, "");
    // core's members name other entries' groups, such as "core:path:default", and its own
    // permissions are empty, so the membership check does not apply to it.
    if (key == "core")
      continue;
    for (const std::string& member : entry.defaultGroup->members) {
      ASSERT_TRUE(entry.permissions.contains(member)) << member;
      EXPECT_EQ(entry.permissions.at(member).allowedCommands.size(), 1u) << member;
    }
  }
}

TEST_F(PermissionCatalogueTest, DefaultGroupsKeepTheirListedOrder) {
  EXPECT_EQ(catalogue.at("core:event").defaultGroup->members,
            (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(catalogue.at("updater").defaultGroup->members,
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                      "allow-download-and-install"}));
  EXPECT_EQ(catalogue.at("core:window").defaultGroup->members.back(), "allow-internal-toggle-maximize");
}

TEST_F(PermissionCatalogueTest, OptionalPartsAreAbsentThroughout) {
  for (const auto& [key, entry] : catalogue) {
    EXPECT_TRUE(entry.furtherGroups.empty()) << key;
    EXPECT_FALSE(entry.extra.has_value()) << key;
    for (const auto& [id, permission] : entry.permissions) {
      // Each optional field converts to false when absent.
      EXPECT_FALSE(permission.description || permission.allowedScopeValues || permission.deniedScopeValues ||
                   permission.platforms || permission.version)
          << key << " " << id;
    }
  }
}

} // namespace
} // namespace palmora
