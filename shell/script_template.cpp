/*
 * Fills script templates by plain text substitution and turns JSON values into JSON.parse literals
 * for page scripts.
 */
#include "shell/script_template.h"

namespace palmora {
namespace {

void replaceAll(std::string& text, std::string_view placeholder, std::string_view replacement) {
  if (placeholder.empty())
    return;
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), replacement);
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // is not expanded again.
    at += replacement.size();
  }
}

bool isRaw(std::string_view placeholder) {
  return placeholder.starts_with("__RAW_");
}

} // namespace

std::string renderScriptTemplate(std::string_view scriptTemplate,
                                 const std::vector<ScriptPlaceholder>& values) {
  std::string text(scriptTemplate);
  for (const ScriptPlaceholder& placeholder : values) {
    std::string replacement;
    // A raw placeholder whose value is not a string falls back to the literal form.
    if (isRaw(placeholder.name) && placeholder.value.is_string()) {
      replacement = placeholder.value.get<std::string>();
    } else {
      replacement = toScriptLiteral(placeholder.value);
    }
    replaceAll(text, placeholder.name, replacement);
  }
  return text;
}

std::string toScriptLiteral(const nlohmann::json& value) {
  // The dump is compact and does not escape to ASCII; invalid UTF-8 is replaced with U+FFFD
  // instead of throwing.
  return jsonTextScriptLiteral(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string jsonTextScriptLiteral(std::string_view jsonText) {
  std::string literal = "JSON.parse('";
  literal.reserve(jsonText.size() + 16);
  for (char c : jsonText) {
    // Doubling backslashes and escaping apostrophes lets the single-quoted script string yield the
    // exact JSON text back.
    if (c == '\\' || c == '\'')
      literal += '\\';
    literal += c;
  }
  literal += "')";
  return literal;
}

} // namespace palmora
