#pragma once
// The two forms of a shell protocol's address: the engine sees "http://<name>.<rest>", the
// protocol's handler "<name>://<rest>".

#include <optional>
#include <string>
#include <string_view>

namespace palmora {

// The handler's form of `engineUrl` when it begins with scheme + "://" + name + "."; else none.
// Only that prefix is rewritten: a query that carries such an address keeps it as it was.
std::optional<std::string> protocolFormOf(std::string_view engineUrl, std::string_view scheme,
                                          std::string_view name);

// The engine's form of `url` when it begins with name + "://"; else `url` unchanged.
std::string engineFormOf(std::string_view url, std::string_view scheme, std::string_view name);

} // namespace palmora
