#pragma once
// The origin of locally served content: "http://shell.localhost", or "https://shell.localhost"
// when the web view serves local content over https.

#include <string>
#include <string_view>

namespace palmora {

inline constexpr std::string_view kLocalAppHost = "shell.localhost";

inline std::string_view localAppScheme(bool useHttpsScheme) {
  return useHttpsScheme ? "https" : "http";
}

inline std::string localAppOrigin(bool useHttpsScheme) {
  return std::string(localAppScheme(useHttpsScheme)) + "://" + std::string(kLocalAppHost);
}

} // namespace palmora
