#include "platform/local_app_data.h"

#include <cstdlib>

namespace palmora {
namespace {

std::optional<std::string> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/')
    return std::nullopt;
  return std::string(value);
}

} // namespace

std::optional<std::string> localAppDataFolder() {
  // A relative value is invalid for the variable and is ignored, as for an unset one.
  if (std::optional<std::string> data = absoluteVariable("XDG_DATA_HOME"))
    return data;
  if (std::optional<std::string> home = absoluteVariable("HOME"))
    return *home + "/.local/share";
  return std::nullopt;
}

} // namespace palmora
