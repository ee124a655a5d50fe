#pragma once
// The compiled-in permission catalogue: for each command set, an allow- and a deny-permission
// per command and the group "default" of what the set grants by default. It travels with the
// command grant and is never consulted while the client runs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace palmora {

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // Unqualified members are permissions of the same entry; "<entry key>:<group>" names a
  // group of another entry.
  std::vector<std::string> members;

  friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

using PlatformKind = std::uint8_t;

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowedCommands;
  std::vector<std::string> deniedCommands;
  std::optional<std::vector<nlohmann::json>> allowedScopeValues;
  std::optional<std::vector<nlohmann::json>> deniedScopeValues;
  std::optional<std::vector<PlatformKind>> platforms;
  std::optional<std::uint64_t> version;

  friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

struct CommandSetEntry {
  std::optional<PermissionGroup> defaultGroup;
  std::map<std::string, PermissionEntry> permissions; // by identifier
  std::map<std::string, PermissionGroup> furtherGroups;
  std::optional<nlohmann::json> extra;

  friend bool operator==(const CommandSetEntry&, const CommandSetEntry&) = default;
};

// Entry key ("core", "core:<set>", or a plug-in's name) to entry, in byte order of the keys.
using PermissionCatalogue = std::map<std::string, CommandSetEntry>;

PermissionCatalogue buildPermissionCatalogue();

// "allow-" or "deny-" and the command name with every "_" turned into "-".
std::string allowPermissionName(std::string_view command);
std::string denyPermissionName(std::string_view command);

} // namespace palmora
