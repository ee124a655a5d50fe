/*
 * Turns the permission catalogue into a CommandGrantTable. The core entry's default group names
 * further default groups; each one is looked up, and every command of its permissions becomes a
 * prefixed command text granted to local pages of the main window. Any gap in the catalogue
 * panics, since the catalogue is compiled in.
 */
#include "definition/command_grant_table.h"

#include <string_view>

#include "support/panic.h"

namespace palmora {
namespace {

constexpr std::string_view kCoreKey = "core";
constexpr std::string_view kBuiltInPrefix = "core:";
constexpr std::string_view kGroupSuffix = ":default";
constexpr std::string_view kGrantedWindow = "main";

// Panics unless the key exists and has a default group, so callers may dereference defaultGroup
// without checking.
const CommandSetEntry& entryOf(const PermissionCatalogue& catalogue, std::string_view key) {
  const auto found = catalogue.find(std::string(key));
  if (found == catalogue.end())
    panic("permission catalogue has no entry \"" + std::string(key) + "\"");
  if (!found->second.defaultGroup) {
    panic("permission catalogue entry \"" + std::string(key) + "\" has no default group");
  }
  return found->second;
}

} // namespace

GrantExpansion expandCoreDefaultGroup(const PermissionCatalogue& catalogue) {
  GrantExpansion expansion;
  for (const std::string& member : entryOf(catalogue, kCoreKey).defaultGroup->members) {
    if (!member.ends_with(kGroupSuffix)) {
      panic("member \"" + member + "\" of the core default group names no default group");
    }
    // For example, member core:window:default gives key core:window and set name window, hence the
    // prefix plugin:window| and texts such as plugin:window|create. A member without the core:
    // prefix keeps its whole key as the set name.
    const std::string_view key = std::string_view(member).substr(0, member.size() - kGroupSuffix.size());
    const std::string_view setName =
        key.starts_with(kBuiltInPrefix) ? key.substr(kBuiltInPrefix.size()) : key;
    const CommandSetEntry& entry = entryOf(catalogue, key);
    for (const std::string& permissionName : entry.defaultGroup->members) {
      const auto permission = entry.permissions.find(permissionName);
      if (permission == entry.permissions.end()) {
        panic("default group of \"" + std::string(key) + "\" names the unknown permission \"" +
              permissionName + "\"");
      }
      const std::string prefix = "plugin:" + std::string(setName) + "|";
      for (const std::string& command : permission->second.allowedCommands) {
        expansion.allowed.push_back(prefix + command);
      }
      for (const std::string& command : permission->second.deniedCommands) {
        expansion.denied.push_back(prefix + command);
      }
    }
  }
  return expansion;
}

CommandGrantTable buildCommandGrantTable(PermissionCatalogue catalogue) {
  CommandGrantTable table;
  GrantEntry grant;
  grant.origin = OriginKind::Local;
  grant.windowLabels.push_back(GlobPattern::compile(kGrantedWindow).unwrap());
  GrantExpansion expansion = expandCoreDefaultGroup(catalogue);
  for (std::string& command : expansion.allowed)
    table.allowed[std::move(command)].push_back(grant);
  for (std::string& command : expansion.denied)
    table.denied[std::move(command)].push_back(grant);
  // The catalogue is moved only after the expansion, which reads it.
  table.catalogue = std::move(catalogue);
  return table;
}

} // namespace palmora
