/*
 * Assembles the page scripts of a web view from embedded text and templates. The list holds
 * bootstrap, the state's invoke script, a metadata script carrying both labels as JSON, and a
 * wrapper that nests the pattern, ipc, core and event scripts. One scope follows for each plug-in
 * that supplies a script. The first four entries are marked true and the plug-in entries false.
 */
#include "shell/page_bridge_scripts.h"

#include <nlohmann/json.hpp>

#include "shell/app_state.h"
#include "shell/page_scripts.h"
#include "shell/script_template.h"

namespace palmora {

std::string bootstrapScript() {
  return std::string(embedded_text::kBootstrapScript);
}

std::string metadataScript(const std::string& windowLabel, const std::string& webviewLabel) {
  const auto asJson = [](const std::string& text) {
    // Labels are dumped as JSON string literals, and invalid UTF-8 is replaced instead of
    // throwing, so any label yields a valid literal.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return renderScriptTemplate(
      embedded_text::kMetadataScriptTemplate,
      {{"__RAW_window_label__", asJson(windowLabel)}, {"__RAW_webview_label__", asJson(webviewLabel)}});
}

std::string bridgeWrapperScript(bool freezePrototype, const std::string& patternName, bool useHttpsScheme) {
  // The pattern and core templates are rendered first, and their text is spliced raw into the
  // wrapper below.
  std::string pattern = renderScriptTemplate(embedded_text::kPatternScriptTemplate,
                                             {{"__TEMPLATE_pattern__", {{"pattern", patternName}}}});
  std::string core =
      renderScriptTemplate(embedded_text::kCoreScriptTemplate,
                           {{"__TEMPLATE_os_name__", "windows"},
                            {"__TEMPLATE_protocol_scheme__", useHttpsScheme ? "https" : "http"}});
  return renderScriptTemplate(embedded_text::kBridgeWrapperTemplate,
                              {{"__RAW_freeze_prototype__",
                                freezePrototype ? std::string(embedded_text::kFreezePrototypeScript) : ""},
                               {"__RAW_pattern__", pattern},
                               {"__RAW_ipc__", std::string(embedded_text::kIpcScript)},
                               {"__RAW_core__", core},
                               {"__RAW_event__", std::string(embedded_text::kEventDeliveryScript)}});
}

std::vector<PageScript> pageBridgeScripts(const AppState& state, const PageBridgeSettings& settings) {
  const PageSecuritySettings& security = state.definition.config.app.security;
  std::vector<PageScript> scripts{
      {bootstrapScript(), true},
      {state.invokeScript, true},
      {metadataScript(settings.windowLabel, settings.webviewLabel), true},
      {bridgeWrapperScript(security.freezePrototype, scriptPatternName(state.definition.pattern),
                           settings.useHttpsScheme),
       true},
  };
  for (const std::shared_ptr<Plugin>& plugin : state.plugins->plugins()) {
    if (std::optional<std::string> script = plugin->pageScript())
      scripts.push_back({"(function () { " + *script + " })();", false});
  }
  return scripts;
}

} // namespace palmora
