/*
 * Resolves a command against the grant table. A matching denied entry wins over any allowed entry,
 * and allowed entries are kept only when both the origin and a window or web view label pattern
 * fit. LockedCommandGrant runs that resolution under its mutex and returns it together with the
 * table's checkAppCommands flag.
 */
#include "shell/command_grant_check.h"

#include <algorithm>

namespace palmora {
namespace {

bool originMatches(const GrantEntry& entry, OriginKind origin, const Url& pageUrl) {
  if (entry.origin != origin)
    return false;
  // Local entries match any local page. A remote entry needs its URL pattern to match, and one
  // without a pattern never matches.
  if (origin == OriginKind::Local)
    return true;
  return entry.remoteUrl && entry.remoteUrl->matches(pageUrl);
}

bool anyMatches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const GlobPattern& pattern) { return pattern.matches(label); });
}

} // namespace

std::optional<std::vector<GrantEntry>> resolveGrant(const CommandGrantTable& table, std::string_view command,
                                                    OriginKind origin, const Url& pageUrl,
                                                    std::string_view windowLabel,
                                                    std::string_view webviewLabel) {
  // Denial looks at the origin only, so a denied local entry refuses every local call of this
  // command whatever its labels.
  if (const auto denied = table.denied.find(command); denied != table.denied.end()) {
    const auto& entries = denied->second;
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const GrantEntry& entry) { return originMatches(entry, origin, pageUrl); })) {
      return std::nullopt;
    }
  }
  const auto allowed = table.allowed.find(command);
  if (allowed == table.allowed.end())
    return std::nullopt;
  std::vector<GrantEntry> kept;
  for (const GrantEntry& entry : allowed->second) {
    if (originMatches(entry, origin, pageUrl) &&
        (anyMatches(entry.webviewLabels, webviewLabel) || anyMatches(entry.windowLabels, windowLabel))) {
      kept.push_back(entry);
    }
  }
  if (kept.empty())
    return std::nullopt;
  return kept;
}

LockedCommandGrant::Resolution LockedCommandGrant::resolve(std::string_view command, OriginKind origin,
                                                           const Url& pageUrl, std::string_view windowLabel,
                                                           std::string_view webviewLabel) const {
  const std::lock_guard lock(mutex_);
  return {resolveGrant(table_, command, origin, pageUrl, windowLabel, webviewLabel), table_.checkAppCommands};
}

} // namespace palmora
