#pragma once
// The last step of an update: put the verified installer on disk, run the shell's clean-up
// before exit, have the system start the installer and end the process so the installer can
// replace the client.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "platform/shell_execute.h"
#include "support/result.h"
#include "update/update_offer.h"

namespace palmora {

// What the hand-off needs of the system; tests give their own.
struct InstallerLaunchSystem {
  ShellExecutor* executor = nullptr;
  std::function<std::filesystem::path()> temporaryFolder;
  std::function<void(int)> exitProcess; // does not return in the client
};

InstallerLaunchSystem systemInstallerLaunch();

// The error text for a failure code of the system's "open" request.
std::string shellExecuteErrorText(int result);

// Does not return once the installer has started: the process ends with exit code 0. Returns
// the error otherwise (or success when `system.exitProcess` returns, as in tests).
Result<void> launchInstaller(const UpdateOffer& offer, std::span<const std::uint8_t> payload,
                             const InstallerLaunchSystem& system = systemInstallerLaunch());

} // namespace palmora
