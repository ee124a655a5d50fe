#pragma once
// The one silent update attempt per start: the setup hook starts it in the background; it checks,
// downloads, verifies and hands the release to the installer, and ends quietly on any failure.

#include <chrono>

#include "shell/shell_handle.h"
#include "support/result.h"
#include "update/installer_launch.h"
#include "update/update_client.h"

namespace palmora {

// How long the engine may take to end after the installer has started, before the exit. Well
// under a second: the installer is waiting to replace the client.
inline constexpr std::chrono::milliseconds kEngineEndBeforeInstallerExit{700};

// The setup hook: starts the attempt on the shell's async runtime and returns at once.
Result<void> startUpdateTask(ShellHandle& shell);

// The attempt itself, on the calling thread: every error is dropped.
void runStartupUpdateTask(const ShellHandle& shell);

// Check, download, verify and install with a built client. Success when there was no update;
// does not return once the installer has started (unless `system.exitProcess` returns).
Result<void> runUpdateAttempt(const UpdateClient& client,
                              const InstallerLaunchSystem& system = systemInstallerLaunch());

} // namespace palmora
