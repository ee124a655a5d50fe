#pragma once
// The scripts every document of a web view receives before its own, in the order they run.

#include <string>
#include <vector>

namespace palmora {

struct AppState;

// Where the scripts of one web view differ.
struct PageBridgeSettings {
  std::string windowLabel;
  std::string webviewLabel;
  bool useHttpsScheme = false;
};

std::string messageChannelScript();
std::string bootstrapScript();
std::string metadataScript(const std::string& windowLabel, const std::string& webviewLabel);
// The one scope that sets up the page side of the bridge: prototype freeze (when switched on),
// pattern, ipc, callbacks and invoke, event delivery.
std::string bridgeWrapperScript(bool freezePrototype, const std::string& patternName, bool useHttpsScheme);

// Message channel, bootstrap, invoke script, metadata, wrapper, then the plug-ins' scripts in
// plug-in order.
std::vector<std::string> pageBridgeScripts(const AppState& state, const PageBridgeSettings& settings);

} // namespace palmora
