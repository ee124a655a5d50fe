#pragma once
// Whether the page behind a bridge call is served locally by the shell or comes from elsewhere.

#include <span>
#include <string>

#include "definition/command_grant_table.h"
#include "support/url.h"

namespace palmora {

// `customProtocols` are the names of the custom protocols the application registered with the
// shell; this client registers none.
OriginKind classifyOrigin(const Url& page, bool useHttpsScheme,
                          std::span<const std::string> customProtocols = {});

} // namespace palmora
