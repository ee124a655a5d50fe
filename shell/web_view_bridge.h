#pragma once
// The script bridge as a web view receives it: its page scripts, its "ipc" protocol handler and
// its message-channel handler, all ending in the shell's bridge pipeline.

#include <string>

#include "shell/main_window.h"

namespace palmora {

WebViewBridge shellWebViewBridge(const ShellHandle& shell, const std::string& windowLabel,
                                 const std::string& webviewLabel);

} // namespace palmora
