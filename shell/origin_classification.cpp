#include "shell/origin_classification.h"

#include <algorithm>
#include <string_view>

#include "shell/local_app_origin.h"

namespace palmora {
namespace {

constexpr std::string_view kLocalhostSuffix = ".localhost";

} // namespace

OriginKind classifyOrigin(const Url& page, bool useHttpsScheme,
                          std::span<const std::string> customProtocols) {
  const std::string_view scheme = localAppScheme(useHttpsScheme);
  if (page.scheme() != scheme || !page.hasHost())
    return OriginKind::Remote;
  const std::string hostname = page.hostname();

  // The local origin itself, on any port. A page under the application's base URL (same
  // scheme, host and port) is local as well; the frontend is a directory, so that base is the
  // local origin and this check already covers it.
  if (hostname == kLocalAppHost)
    return OriginKind::Local;

  // "<protocol>.localhost" for a custom protocol the application registered.
  if (hostname.ends_with(kLocalhostSuffix)) {
    const std::string_view name =
        std::string_view(hostname).substr(0, hostname.size() - kLocalhostSuffix.size());
    if (name != "shell" &&
        std::find(customProtocols.begin(), customProtocols.end(), name) != customProtocols.end()) {
      return OriginKind::Local;
    }
  }
  return OriginKind::Remote;
}

} // namespace palmora
