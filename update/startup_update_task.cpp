#include "update/startup_update_task.h"

#include "shell/async_runtime.h"
#include "update/release_download.h"
#include "update/signature_verification.h"
#include "update/update_check.h"

namespace palmora {

Result<void> startUpdateTask(ShellHandle& shell) {
  // Nobody waits for the attempt: the client runs on while it checks and downloads.
  AsyncRuntime::shared().spawn([handle = ShellHandle(shell)] { runStartupUpdateTask(handle); });
  return {};
}

void runStartupUpdateTask(const ShellHandle& shell) {
  Result<UpdateClient> client = buildUpdateClient(shell);
  if (!client)
    return;
  // The installer is running when the client exits: the engine gets a short while to write its
  // profile, so what the page stored survives the update.
  InstallerLaunchSystem system = systemInstallerLaunch();
  system.exitProcess = [shell, exit = std::move(system.exitProcess)](int code) {
    shell.state().windowLayer.endBeforeProcessExit(kEngineEndBeforeInstallerExit);
    exit(code);
  };
  // The attempt is silent: its errors reach nobody.
  (void)runUpdateAttempt(*client, system);
}

Result<void> runUpdateAttempt(const UpdateClient& client, const InstallerLaunchSystem& system) {
  Result<std::optional<UpdateOffer>> checked = checkForUpdate(client);
  if (!checked)
    return checked.error();
  if (!checked->has_value())
    return {};
  const UpdateOffer& offer = **checked;
  Result<std::vector<std::uint8_t>> payload = downloadPayload(offer);
  if (!payload)
    return payload.error();
  if (Result<void> verified = verifyPayload(offer, *payload); !verified)
    return verified;
  return launchInstaller(offer, *payload, system);
}

} // namespace palmora
