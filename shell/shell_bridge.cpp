/*
 * Gathers the invoke key, grant, plug-in registry, command handler, channel queue and web view
 * lookup into the bridge's context.
 */
#include "shell/shell_bridge.h"

#include <iostream>

#include "shell/channel_data_queue.h"

namespace palmora {

BridgeContext shellBridgeContext(const ShellHandle& shell, WebviewLookup findWebview) {
  AppState& state = shell.state();
  return BridgeContext{state.invokeKey,
                       &state.grant,
                       state.plugins.get(),
                       state.commandHandler.get(),
                       shell.tryState<ChannelDataQueue>().get(),
                       std::move(findWebview),
                       &std::cerr};
}

} // namespace palmora
