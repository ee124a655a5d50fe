#pragma once
// Resolving a bridge call against the command grant.

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "definition/command_grant_table.h"
#include "support/url.h"

namespace palmora {

// The allowed entries that admit a call from a page of `origin` at `pageUrl` in the given window
// and web view (copies, in list order), or none. A denied entry whose origin matches the page
// refuses the call whatever the labels.
std::optional<std::vector<GrantEntry>> resolveGrant(const CommandGrantTable& table, std::string_view command,
                                                    OriginKind origin, const Url& pageUrl,
                                                    std::string_view windowLabel,
                                                    std::string_view webviewLabel);

// The shell's grant behind its lock, held only while a call is resolved.
class LockedCommandGrant {
public:
  explicit LockedCommandGrant(CommandGrantTable table) : table_(std::move(table)) {}

  struct Resolution {
    std::optional<std::vector<GrantEntry>> entries;
    bool checkAppCommands = false;
  };
  Resolution resolve(std::string_view command, OriginKind origin, const Url& pageUrl,
                     std::string_view windowLabel, std::string_view webviewLabel) const;

private:
  mutable std::mutex mutex_;
  CommandGrantTable table_;
};

} // namespace palmora
