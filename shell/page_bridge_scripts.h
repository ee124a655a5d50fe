#pragma once
// The scripts every document of a web view receives before its own, in the order they run.

#include <string>
#include <vector>

#include "platform/web_view.h"

namespace palmora {

struct AppState;

// Where the scripts of one web view differ.
struct PageBridgeSettings {
  std::string windowLabel;
  std::string webviewLabel;
  bool useHttpsScheme = false;
};

std::string bootstrapScript();
std::string metadataScript(const std::string& windowLabel, const std::string& webviewLabel);
// The one scope that sets up the page side of the bridge: prototype freeze (when switched on),
// pattern, ipc, callbacks and invoke, event delivery.
std::string bridgeWrapperScript(bool freezePrototype, const std::string& patternName, bool useHttpsScheme);

// Bootstrap, invoke script, metadata and wrapper for the main frame, then the plug-ins' scripts in
// plug-in order, each in its own scope. (The engine puts its message-channel script first.)
std::vector<PageScript> pageBridgeScripts(const AppState& state, const PageBridgeSettings& settings);

} // namespace palmora
