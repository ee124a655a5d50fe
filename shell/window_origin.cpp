/*
 * Derives the origin from the address alone; useHttpsScheme matters only for custom schemes.
 */
#include "shell/window_origin.h"

namespace palmora {

std::string windowOrigin(const Url& webviewUrl, bool useHttpsScheme) {
  const std::string& scheme = webviewUrl.scheme();
  if (scheme == "data")
    return "null";
  if (scheme != "http" && scheme != "https") {
    return std::string(useHttpsScheme ? "https" : "http") + "://" + scheme + ".localhost";
  }
  std::string origin = scheme + "://" + webviewUrl.hostname();
  if (webviewUrl.port())
    origin += ":" + std::to_string(*webviewUrl.port());
  return origin;
}

} // namespace palmora
