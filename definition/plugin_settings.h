#pragma once
// Settings per plug-in, by plug-in name, as JSON values that each plug-in reads itself.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace palmora {

using PluginSettings = std::map<std::string, nlohmann::ordered_json>;

} // namespace palmora
