#pragma once
// The resolved command grant: for each command text a page may call, the conditions (origin
// kind, window label, web-view label) under which the call is allowed or denied.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "definition/permission_catalogue.h"
#include "support/glob_pattern.h"
#include "support/url_pattern.h"

namespace palmora {

// Where a page was loaded from, as far as the grant cares.
enum class OriginKind { Local, Remote };

struct GrantEntry {
  OriginKind origin = OriginKind::Local;
  std::optional<UrlPattern> remoteUrl; // the remote pages the entry admits; set only for Remote
  std::vector<GlobPattern> windowLabels;
  std::vector<GlobPattern> webviewLabels;
  std::optional<std::uint64_t> scope; // key into the command scope table
};

struct ScopeData {
  std::vector<nlohmann::json> allowed;
  std::vector<nlohmann::json> denied;
};

using GrantTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>; // command text → entries

struct CommandGrantTable {
  PermissionCatalogue catalogue; // carried beside the tables; the check never reads it
  GrantTable allowed;
  GrantTable denied;
  std::map<std::uint64_t, ScopeData> commandScopes;
  std::map<std::string, ScopeData> globalScopes;
  bool checkAppCommands = false; // subject application commands of local pages to the grant
};

// Grants each command of the "core" default group's expansion to local pages of the window
// labelled "main"; panics when the catalogue does not expand (it is compiled-in data).
CommandGrantTable buildCommandGrantTable(PermissionCatalogue catalogue);

// The command texts that the default group of the entry "core" allows and denies, in
// expansion order.
struct GrantExpansion {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};
GrantExpansion expandCoreDefaultGroup(const PermissionCatalogue& catalogue);

} // namespace palmora
