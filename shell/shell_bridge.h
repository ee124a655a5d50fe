#pragma once
// The bridge pipeline's view of the running shell.

#include "shell/bridge_request.h"
#include "shell/shell_handle.h"

namespace palmora {

// Points into the shell's state: the caller keeps `shell` alive while the context is used.
// Wrong-key lines go to standard error.
BridgeContext shellBridgeContext(const ShellHandle& shell, WebviewLookup findWebview);

} // namespace palmora
