/*
 * Converts an address between the engine's form and a protocol's own form by rewriting only the
 * leading prefix and copying the rest unchanged.
 */
#include "platform/protocol_url.h"

namespace palmora {

std::optional<std::string> protocolFormOf(std::string_view engineUrl, std::string_view scheme,
                                          std::string_view name) {
  std::string prefix = std::string(scheme) + "://" + std::string(name) + ".";
  if (!engineUrl.starts_with(prefix))
    return std::nullopt;
  return std::string(name) + "://" + std::string(engineUrl.substr(prefix.size()));
}

std::string engineFormOf(std::string_view url, std::string_view scheme, std::string_view name) {
  std::string prefix = std::string(name) + "://";
  if (!url.starts_with(prefix))
    return std::string(url);
  return std::string(scheme) + "://" + std::string(name) + "." + std::string(url.substr(prefix.size()));
}

} // namespace palmora
