/*
 * Builds the compiled-in permission catalogue from static tables of command names. Each row of
 * kCommandSets pairs a catalogue key with a command list and a default list. commandSetEntry turns
 * every command into an allow- and a deny-permission, and turns the default list into a group
 * "default" of allow-permissions. buildPermissionCatalogue first adds a "core" entry that holds
 * only a default group naming other entries' default groups, then one entry per row. Every call
 * returns a fresh map built from these constant tables; nothing is shared between calls.
 */
#include "definition/permission_catalogue.h"

#include <span>
#include <string_view>

namespace palmora {
namespace {

// Commands of each set in byte order, then the members of the set's default group (by command
// name) in the group's own order.
constexpr std::string_view kAppCommands[] = {"app_hide",
                                             "app_show",
                                             "bundle_type",
                                             "default_window_icon",
                                             "exit",
                                             "fetch_data_store_identifiers",
                                             "fetch_profile_identifiers",
                                             "identifier",
                                             "name",
                                             "register_listener",
                                             "remove_data_store",
                                             "remove_listener",
                                             "remove_profile",
                                             "set_app_theme",
                                             "set_dock_visibility",
                                             "shell_version",
                                             "supports_multiple_windows",
                                             "version"};
// This order becomes the order of core:app:default's members, since commandSetEntry copies it
// unchanged. Only 8 of the 18 app commands are here, so exit, app_hide or set_app_theme, for
// example, are outside the default group.
constexpr std::string_view kAppDefaults[] = {"version",         "name",
                                             "shell_version",   "identifier",
                                             "bundle_type",     "register_listener",
                                             "remove_listener", "supports_multiple_windows"};
// The event defaults name all four event commands, so the event default group covers the whole
// set.
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kEventDefaults[] = {"listen", "unlisten", "emit", "emit_to"};
// Image defaults likewise list every image command, in a different order.
constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kImageDefaults[] = {"new", "from_bytes", "from_path", "rgba", "size"};
// Every menu command, the two ending in _for_nsapp included, also appears in kMenuDefaults, so the
// menu default group covers the whole set.
constexpr std::string_view kMenuCommands[] = {"append",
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
                                              "text"};
// The same 22 names as kMenuCommands; only the order differs, and it is kept as the member order
// of the default group.
constexpr std::string_view kMenuDefaults[] = {"new",
                                              "append",
                                              "prepend",
                                              "insert",
                                              "remove",
                                              "remove_at",
                                              "items",
                                              "get",
                                              "popup",
                                              "create_default",
                                              "set_as_app_menu",
                                              "set_as_window_menu",
                                              "text",
                                              "set_text",
                                              "is_enabled",
                                              "set_enabled",
                                              "set_accelerator",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_as_help_menu_for_nsapp",
                                              "is_checked",
                                              "set_checked",
                                              "set_icon"};
// After the underscore rewrite these give identifiers such as allow-resolve-directory and
// deny-is-absolute.
constexpr std::string_view kPathCommands[] = {
    "basename",  "dirname", "extname",           "is_absolute",         "join",
    "normalize", "resolve", "resolve_directory", "resolve_external_bin"};
constexpr std::string_view kPathDefaults[] = {
    "resolve_directory", "resolve_external_bin", "resolve", "normalize", "join", "dirname", "extname",
    "basename",          "is_absolute"};
// A one-command set: its entry holds allow-close and deny-close, and its default group names
// allow-close.
constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kResourcesDefaults[] = {"close"};
// Several names share the set_icon prefix; each still gets its own pair of permissions, because
// identifiers are compared whole as map keys.
constexpr std::string_view kTrayCommands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_icon_templated",
                                              "set_icon_with_as_template",
                                              "set_menu",
                                              "set_native_icon",
                                              "set_show_menu_on_left_click",
                                              "set_show_menu_on_right_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible",
                                              "show_menu"};
// All sixteen tray commands are defaults.
constexpr std::string_view kTrayDefaults[] = {"new",
                                              "get_by_id",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_menu",
                                              "set_tooltip",
                                              "set_title",
                                              "set_visible",
                                              "set_temp_dir_path",
                                              "set_icon_templated",
                                              "set_native_icon",
                                              "set_show_menu_on_left_click",
                                              "set_show_menu_on_right_click",
                                              "show_menu",
                                              "set_icon_as_template",
                                              "set_icon_with_as_template"};
// Only the four names in kWebviewDefaults enter the default group; the other 14, such as
// create_webview or webview_close, get permissions but stay outside it.
constexpr std::string_view kWebviewCommands[] = {"clear_all_browsing_data",
                                                 "create_webview",
                                                 "create_webview_window",
                                                 "get_all_webviews",
                                                 "internal_toggle_devtools",
                                                 "print",
                                                 "reparent",
                                                 "set_webview_auto_resize",
                                                 "set_webview_background_color",
                                                 "set_webview_focus",
                                                 "set_webview_position",
                                                 "set_webview_size",
                                                 "set_webview_zoom",
                                                 "webview_close",
                                                 "webview_hide",
                                                 "webview_position",
                                                 "webview_show",
                                                 "webview_size"};
constexpr std::string_view kWebviewDefaults[] = {"get_all_webviews", "webview_position", "webview_size",
                                                 "internal_toggle_devtools"};
// Its default group holds 28 of these names: every is_ command, the position, size, monitor and
// theme readers, title, and internal_toggle_maximize. No set_ command is in it, and neither are
// close, create, destroy, show or hide.
constexpr std::string_view kWindowCommands[] = {"activity_name",
                                                "available_monitors",
                                                "center",
                                                "close",
                                                "create",
                                                "current_monitor",
                                                "cursor_position",
                                                "destroy",
                                                "get_all_windows",
                                                "hide",
                                                "inner_position",
                                                "inner_size",
                                                "internal_toggle_maximize",
                                                "is_always_on_top",
                                                "is_closable",
                                                "is_decorated",
                                                "is_enabled",
                                                "is_focused",
                                                "is_fullscreen",
                                                "is_maximizable",
                                                "is_maximized",
                                                "is_minimizable",
                                                "is_minimized",
                                                "is_resizable",
                                                "is_visible",
                                                "maximize",
                                                "minimize",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "request_user_attention",
                                                "scale_factor",
                                                "scene_identifier",
                                                "set_always_on_bottom",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_closable",
                                                "set_content_protected",
                                                "set_cursor_grab",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_cursor_visible",
                                                "set_decorations",
                                                "set_effects",
                                                "set_enabled",
                                                "set_focus",
                                                "set_focusable",
                                                "set_fullscreen",
                                                "set_fullscreen_on_monitor",
                                                "set_icon",
                                                "set_ignore_cursor_events",
                                                "set_max_size",
                                                "set_maximizable",
                                                "set_min_size",
                                                "set_minimizable",
                                                "set_overlay_icon",
                                                "set_position",
                                                "set_progress_bar",
                                                "set_resizable",
                                                "set_shadow",
                                                "set_simple_fullscreen",
                                                "set_size",
                                                "set_size_constraints",
                                                "set_skip_taskbar",
                                                "set_theme",
                                                "set_title",
                                                "set_title_bar_style",
                                                "set_visible_on_all_workspaces",
                                                "show",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "theme",
                                                "title",
                                                "toggle_maximize",
                                                "unmaximize",
                                                "unminimize"};
constexpr std::string_view kWindowDefaults[] = {"get_all_windows",    "scale_factor",
                                                "inner_position",     "outer_position",
                                                "inner_size",         "outer_size",
                                                "is_fullscreen",      "is_minimized",
                                                "is_maximized",       "is_focused",
                                                "is_decorated",       "is_resizable",
                                                "is_maximizable",     "is_minimizable",
                                                "is_closable",        "is_visible",
                                                "is_enabled",         "title",
                                                "current_monitor",    "primary_monitor",
                                                "monitor_from_point", "available_monitors",
                                                "cursor_position",    "theme",
                                                "is_always_on_top",   "activity_name",
                                                "scene_identifier",   "internal_toggle_maximize"};
// Keyed "updater" without the core: prefix, and kCoreDefaults does not name its default group, so
// core's default group does not include these four commands.
constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install", "install"};
constexpr std::string_view kUpdaterDefaults[] = {"check", "download", "install", "download_and_install"};

// A non-owning view of one set: key becomes the catalogue key, commands yields the permissions,
// defaults the default group. The spans point into the static arrays above, so a table stays valid
// for the whole run.
struct CommandSetTable {
  std::string_view key;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> defaults;
};

// Ten rows with distinct keys, none equal to "core", so the catalogue ends with eleven keys. The
// row order does not matter, because the map sorts keys bytewise: "core" < "core:app" < … <
// "updater".
constexpr CommandSetTable kCommandSets[] = {
    {"core:app", kAppCommands, kAppDefaults},
    {"core:event", kEventCommands, kEventDefaults},
    {"core:image", kImageCommands, kImageDefaults},
    {"core:menu", kMenuCommands, kMenuDefaults},
    {"core:path", kPathCommands, kPathDefaults},
    {"core:resources", kResourcesCommands, kResourcesDefaults},
    {"core:tray", kTrayCommands, kTrayDefaults},
    {"core:webview", kWebviewCommands, kWebviewDefaults},
    {"core:window", kWindowCommands, kWindowDefaults},
    {"updater", kUpdaterCommands, kUpdaterDefaults},
};

// The default group of "core" gathers the built-in sets' default groups in this order.
constexpr std::string_view kCoreDefaults[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// The identifier of every entry's default group; each "<key>:default" string in kCoreDefaults
// relies on it being "default".
constexpr std::string_view kDefaultGroup = "default";

// Copies prefix, then command byte by byte, turning each '_' into '-' and keeping every other
// byte. For example ("allow-", "set_app_theme") gives "allow-set-app-theme". An empty command
// yields the prefix alone.
std::string permissionName(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  for (const char c : command)
    name.push_back(c == '_' ? '-' : c);
  return name;
}

// Wraps members as a group named "default" with an empty description. The members keep the order
// they are given in, which for each caller here is a table's order.
PermissionGroup defaultGroup(std::vector<std::string> members) {
  return PermissionGroup{std::string(kDefaultGroup), std::string(), std::move(members)};
}

// Builds one set's entry: per command, an allow-permission listing it in allowedCommands and a
// deny-permission listing it in deniedCommands, then a default group. Descriptions, scopes,
// platforms and version stay unset, and furtherGroups and extra stay empty. For "app_hide" the map
// gains "allow-app-hide", allowing "app_hide", and "deny-app-hide", denying it.
CommandSetEntry commandSetEntry(const CommandSetTable& table) {
  CommandSetEntry entry;
  for (const std::string_view command : table.commands) {
    PermissionEntry allow;
    // The identifier uses dashes, but the listed command keeps its underscores exactly as in the
    // table.
    allow.identifier = allowPermissionName(command);
    allow.allowedCommands.emplace_back(command);
    PermissionEntry deny;
    deny.identifier = denyPermissionName(command);
    deny.deniedCommands.emplace_back(command);
    // emplace keeps the first value for a key, so a command listed twice still leaves one pair.
    // Allow and deny names never clash, because their prefixes differ.
    entry.permissions.emplace(allow.identifier, std::move(allow));
    entry.permissions.emplace(deny.identifier, std::move(deny));
  }
  // Members come from table.defaults alone and name only allow-permissions. They refer to
  // permissions of this entry only while each default also appears in table.commands, as it does
  // for every table above.
  std::vector<std::string> members;
  for (const std::string_view command : table.defaults)
    members.push_back(allowPermissionName(command));
  entry.defaultGroup = defaultGroup(std::move(members));
  return entry;
}

} // namespace

// The catalogue's identifiers and default members are formed through these two functions, so names
// built elsewhere with them match the catalogue's keys.
std::string allowPermissionName(std::string_view command) {
  return permissionName("allow-", command);
}
std::string denyPermissionName(std::string_view command) {
  return permissionName("deny-", command);
}

// "core" goes in first and gets only a default group of qualified "<key>:default" names; its
// permissions and furtherGroups stay empty.
PermissionCatalogue buildPermissionCatalogue() {
  PermissionCatalogue catalogue;
  CommandSetEntry core;
  // Each string_view of kCoreDefaults is copied into a std::string in the array's order: path,
  // event, window, webview, app, image, resources, menu, tray.
  core.defaultGroup = defaultGroup({std::begin(kCoreDefaults), std::end(kCoreDefaults)});
  catalogue.emplace("core", std::move(core));
  // The keys are distinct and differ from "core", so each emplace inserts; a repeated key would be
  // dropped, not replace the earlier entry.
  for (const CommandSetTable& table : kCommandSets)
    catalogue.emplace(table.key, commandSetEntry(table));
  return catalogue;
}

} // namespace palmora
