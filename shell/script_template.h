#pragma once
// Filling page-script templates. A "__RAW_<name>__" placeholder takes its text unchanged; a
// "__TEMPLATE_<name>__" placeholder takes the value as a script literal.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace palmora {

struct ScriptPlaceholder {
  std::string name;     // the whole placeholder, e.g. "__TEMPLATE_os_name__"
  nlohmann::json value; // a text for raw placeholders
};

// Replaces every occurrence of each placeholder, one placeholder after the other in the order
// given; text inserted earlier is searched by later placeholders too.
std::string renderScriptTemplate(std::string_view scriptTemplate,
                                 const std::vector<ScriptPlaceholder>& values);

// The value's compact JSON text, with every backslash and apostrophe escaped, inside
// JSON.parse('...'): page script that evaluates back to the value.
std::string toScriptLiteral(const nlohmann::json& value);

// The same form for a JSON text already written.
std::string jsonTextScriptLiteral(std::string_view jsonText);

} // namespace palmora
