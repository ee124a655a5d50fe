/*
 * Builds the record one update attempt works from. buildUpdateClient fetches the updater state and
 * process arguments stored in the shell. It wraps the shell's clean-up and window restoration into
 * hooks, and hands them, with the executable-path lookup, to makeUpdateClient. makeUpdateClient
 * copies the settings, applies the registration overrides, and refuses a client that has no
 * endpoints or no usable executable path.
 */
#include "update/update_client.h"

#include <utility>

#include "platform/process_command_line.h"
#include "shell/shell_handle.h"

namespace palmora {
Result<UpdateClient> makeUpdateClient(const UpdaterState& state, const PackageInformation& package,
                                      const ProcessArguments& arguments, BeforeExitHook beforeExit,
                                      const Result<std::filesystem::path>& executablePath) {
  UpdateClient client;
  client.settings = state.settings;
  // What the updater was given at registration takes the place of, or extends, the settings.
  if (state.pubkeyOverride)
    client.settings.pubkey = *state.pubkeyOverride;
  client.endpoints = state.settings.endpoints;
  // Registration arguments are appended only when the settings have a windows section; without
  // one, installerArgs stays empty.
  if (state.settings.windows) {
    client.installerArgs = state.settings.windows->installerArgs;
    client.installerArgs.insert(client.installerArgs.end(), state.installerArgs.begin(),
                                state.installerArgs.end());
  }
  client.productName = package.name;
  client.runningVersion = package.version;
  for (const auto& [name, value] : state.headers)
    client.headers.push_back({name, value});
  client.target = state.target;
  client.processArguments = arguments.arguments;
  // A registered rule wins; otherwise allowDowngrades selects AnyDifferent, and with neither the
  // field stays unset.
  if (state.versionRule)
    client.versionRule = state.versionRule;
  else if (state.settings.allowDowngrades)
    client.versionRule = VersionRule::AnyDifferent;
  client.beforeExit = std::move(beforeExit);

  // These checks run after every field is filled, and an empty endpoint list is reported ahead of
  // an executable-path error.
  if (client.endpoints.empty())
    return makeError("Updater does not have any endpoints set.", "EmptyEndpoints");
  if (!executablePath)
    return executablePath.error();
  // Only the existence of a parent directory is required; the path itself is not kept.
  if (!executablePath->has_parent_path())
    return makeError("Failed to determine updater package extract path.", "FailedToDetermineExtractPath");
  return client;
}

Result<UpdateClient> buildUpdateClient(const ShellHandle& shell) {
  std::shared_ptr<UpdaterState> state = shell.tryState<UpdaterState>();
  // The updater's set-up stores its state while the shell is built, before any attempt runs.
  if (!state)
    return makeError("the updater's state is not available", "UpdaterStateMissing");
  std::shared_ptr<ProcessArguments> arguments = shell.tryState<ProcessArguments>();
  // The hook holds its own copy of the shell handle, so it outlives this call.
  BeforeExitHook beforeExit = [handle = shell] { handle.cleanupBeforeExit(); };
  Result<UpdateClient> client =
      makeUpdateClient(*state, shell.definition().package, arguments ? *arguments : ProcessArguments{},
                       std::move(beforeExit), startingExecutablePath());
  if (client)
    client->afterRefusedStart = [handle = shell] { handle.showWindowsAgain(); };
  return client;
}

} // namespace palmora
