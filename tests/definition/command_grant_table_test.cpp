/*
 * Checks how the core default permission group expands into command keys, and the grant table
 * built from that expansion. The expected commands are listed by plug-in and turned into keys of
 * the form plugin:<name>|<command>. Those keys are compared as sets, while separate count checks
 * catch repetition. Edits to a freshly built catalogue show how a deny member is carried into the
 * denied list, and that a member naming nothing ends the process.
 */
#include "definition/command_grant_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace palmora {
namespace {

// The granted commands by plug-in name.
const std::vector<std::pair<std::string, std::vector<std::string>>> kGrantedCommands = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "supports_multiple_windows", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
      "resolve_external_bin"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
      "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
      "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
      "show_menu"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// For example, "app" with "version" yields the key plugin:app|version.
std::set<std::string> grantedKeys() {
  std::set<std::string> keys;
  for (const auto& [plugin, commands] : kGrantedCommands) {
    for (const auto& command : commands)
      keys.insert("plugin:" + plugin + "|" + command);
  }
  return keys;
}

TEST(CoreDefaultGroupExpansion, GivesExactlyTheGrantedCommandsWithoutRepetition) {
  const GrantExpansion expansion = expandCoreDefaultGroup(buildPermissionCatalogue());
  const std::set<std::string> unique(expansion.allowed.begin(), expansion.allowed.end());
  // The list above holds 97 commands (8 + 4 + 5 + 22 + 9 + 1 + 16 + 4 + 28). A size of 97,
  // together with set equality, proves that no key repeats.
  EXPECT_EQ(expansion.allowed.size(), 97u);
  EXPECT_EQ(unique, grantedKeys());
  EXPECT_TRUE(expansion.denied.empty());
  // The expansion keeps the catalogue's own order rather than sorting, and the first key pins that
  // order.
  EXPECT_EQ(expansion.allowed.front(), "plugin:path|resolve_directory");
}

TEST(CoreDefaultGroupExpansion, CarriesDenyPermissionsIntoTheDeniedList) {
  PermissionCatalogue catalogue = buildPermissionCatalogue();
  // Adding a deny member to the app group's defaults puts its command in the denied list. The
  // allowed list stays the same size.
  catalogue.at("core:app").defaultGroup->members.push_back("deny-exit");
  const GrantExpansion expansion = expandCoreDefaultGroup(catalogue);
  EXPECT_EQ(expansion.denied, std::vector<std::string>{"plugin:app|exit"});
  EXPECT_EQ(expansion.allowed.size(), 97u);
}

TEST(CoreDefaultGroupExpansionDeathTest, PanicsOnAMemberThatNamesNothing) {
  PermissionCatalogue catalogue = buildPermissionCatalogue();
  // A member naming a group that the catalogue lacks must end the process with a message that
  // names it. The DeathTest suffix makes googletest run this test before the others.
  catalogue.at("core").defaultGroup->members.push_back("core:clipboard:default");
  EXPECT_DEATH(expandCoreDefaultGroup(catalogue), "core:clipboard");
}

class CommandGrantTableTest : public ::testing::Test {
protected:
  // Each test gets its own table, built from a fresh catalogue.
  const CommandGrantTable table = buildCommandGrantTable(buildPermissionCatalogue());
};

TEST_F(CommandGrantTableTest, AllowsTheGrantedKeysToLocalPagesOfTheMainWindowOnly) {
  std::set<std::string> keys;
  for (const auto& [command, entries] : table.allowed) {
    keys.insert(command);
    // Every allowed command has exactly one entry, so the first entry is the only one.
    ASSERT_EQ(entries.size(), 1u) << command;
    const GrantEntry& entry = entries.front();
    EXPECT_EQ(entry.origin, OriginKind::Local);
    EXPECT_FALSE(entry.remoteUrl.has_value());
    ASSERT_EQ(entry.windowLabels.size(), 1u);
    EXPECT_EQ(entry.windowLabels.front().text(), "main");
    EXPECT_TRUE(entry.webviewLabels.empty());
    EXPECT_FALSE(entry.scope.has_value());
  }
  EXPECT_EQ(keys, grantedKeys());
}

TEST_F(CommandGrantTableTest, DeniesNothingAndHoldsNoScopes) {
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.commandScopes.empty());
  EXPECT_TRUE(table.globalScopes.empty());
  EXPECT_FALSE(table.checkAppCommands);
  // The table carries its catalogue, which must equal a freshly built one.
  EXPECT_EQ(table.catalogue, buildPermissionCatalogue());
}

TEST_F(CommandGrantTableTest, LeavesOutCommandsOutsideTheDefaultGroups) {
  // Two commands from the app defaults are present, showing the checks below are not vacuous.
  EXPECT_TRUE(table.allowed.contains("plugin:app|version"));
  EXPECT_TRUE(table.allowed.contains("plugin:app|shell_version"));
  // Commands that exist but sit outside every default group, including every updater command, must
  // not be granted.
  for (const char* command :
       {"plugin:app|exit", "plugin:window|start_dragging", "plugin:updater|check", "plugin:updater|download",
        "plugin:updater|install", "plugin:updater|download_and_install"}) {
    EXPECT_FALSE(table.allowed.contains(command)) << command;
  }
}

} // namespace
} // namespace palmora
