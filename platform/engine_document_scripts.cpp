/*
 * Sends, in order through the caller's sender, the commands that prepare each new document: a
 * message binding, the guard script in its own world, the channel shim, the IPC script, the page's
 * scripts, and an emulated colour scheme when the window keeps one.
 */
#include "platform/engine_document_scripts.h"

#include "platform/engine_guard_script.h"
#include "platform/message_channel.h"

namespace palmora {

using Json = nlohmann::json;

// Appends a call with the two flags to the embedded script, which must therefore evaluate to a
// function: zoomOff true and followsDesktopScheme false end it with "(true, false);".
std::string guardScript(bool zoomOff, bool followsDesktopScheme) {
  return std::string(embedded_text::kEngineGuardScript) + "(" + (zoomOff ? "true" : "false") + ", " +
         (followsDesktopScheme ? "true" : "false") + ");";
}

const char* colorSchemeName(ColorScheme scheme) {
  return scheme == ColorScheme::Dark ? "dark" : "light";
}

void setUpDocuments(const WebViewAttributes& attributes, const DocumentCommandSender& send) {
  send("Runtime.addBinding", {{"name", kMessageBinding}});
  // The guard follows the desktop's scheme only when the window has no colour scheme of its own.
  send("Page.addScriptToEvaluateOnNewDocument",
       {{"source", guardScript(!attributes.zoomHotkeysEnabled, !attributes.colorScheme)},
        {"worldName", kGuardWorld}});
  send("Page.addScriptToEvaluateOnNewDocument", {{"source", kMessageChannelShim}});
  send("Page.addScriptToEvaluateOnNewDocument", {{"source", kIpcScript}});
  // The page's own scripts are sent after the channel shim and the IPC script.
  for (const PageScript& script : attributes.pageScripts)
    send("Page.addScriptToEvaluateOnNewDocument", {{"source", script.script}});
  // A window with a theme of its own keeps it: its pages never see the desktop's scheme change.
  if (attributes.colorScheme) {
    Json scheme = {{"name", "prefers-color-scheme"}, {"value", colorSchemeName(*attributes.colorScheme)}};
    send("Emulation.setEmulatedMedia", {{"features", Json::array({scheme})}});
  }
}

} // namespace palmora
