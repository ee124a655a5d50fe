#pragma once
// The content-security policy sent with an embedded HTML page: the configured policy with
// fresh nonces for the page's placeholders and the page's hash sources added.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "definition/embedded_asset_table.h"
#include "definition/page_security_settings.h"
#include "support/result.h"

namespace palmora {

inline constexpr std::string_view kScriptNoncePlaceholder = "__SHELL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__SHELL_STYLE_NONCE__";

using NonceSource = std::function<Result<std::uint64_t>()>;

// Eight bytes from the system's random source.
Result<std::uint64_t> systemRandomU64();

// Replaces each nonce placeholder in `page` by a fresh number and returns the policy that
// allows them. `stopChanges` leaves all directives (true) or the named ones untouched.
Result<std::string> applyContentSecurityPolicy(std::string_view policy,
                                               const CspModificationSwitch& stopChanges,
                                               std::span<const CspHashEntry> hashes, std::string& page,
                                               const NonceSource& nextNonce = systemRandomU64);

} // namespace palmora
