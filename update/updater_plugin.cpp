#include "update/updater_plugin.h"

#include <array>
#include <string_view>

#include "shell/shell_handle.h"
#include "update/update_settings.h"

namespace palmora {

Result<void> UpdaterPlugin::initialize(ShellHandle& shell, const nlohmann::json& settings) {
  return initializeInOrder(shell, nlohmann::ordered_json(settings));
}

Result<void> UpdaterPlugin::initializeInOrder(ShellHandle& shell, const nlohmann::ordered_json& settings) {
  Result<UpdateSettings> read = readUpdateSettings(settings);
  if (!read)
    return makeError(updateSettingsErrorText(read.error().message), read.error().kind);
  // Registered without a key, arguments, headers or target of its own: the state is the settings.
  auto state = std::make_shared<UpdaterState>();
  state->settings = std::move(*read);
  shell.manage(std::move(state));
  return {};
}

bool UpdaterPlugin::route(const CommandCall& call, const CommandReply& reply) {
  static constexpr std::array<std::string_view, 4> kCommands{"check", "download", "install",
                                                             "download_and_install"};
  for (std::string_view command : kCommands) {
    if (call.command != command)
      continue;
    // No page is granted these commands; the update runs from the setup hook instead.
    reply(makeError("the updater command " + call.command + " is not served by this client", "NotServed"));
    return true;
  }
  return false;
}

std::shared_ptr<Plugin> makeUpdaterPlugin() {
  return std::make_shared<UpdaterPlugin>();
}

} // namespace palmora
