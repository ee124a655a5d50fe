#pragma once
// The last steps of a bridge call: the grant is enforced on the call and, when it passes, the
// call goes to the plug-in it names or to the application's command handler.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "definition/command_grant_table.h"
#include "shell/command_grant_check.h"
#include "shell/plugin.h"
#include "support/result.h"
#include "support/url.h"

namespace palmora {

// The channel-data fetch, which the grant does not govern.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";

// "plugin:<plug-in>|<command>[|...]" names a plug-in command; every other text is an application
// command.
struct CommandParts {
  bool isPluginCommand = false;
  std::string pluginName;
  std::string commandName;
};
CommandParts splitCommand(std::string_view command);

// Receives the calls that are not plug-in commands.
class AppCommandHandler {
public:
  virtual ~AppCommandHandler() = default;
  // Takes the call and returns true (then `reply` is called once), or returns false when the
  // application has no command of that name.
  virtual bool handle(const CommandCall& call, const CommandReply& reply) = 0;
};

// This client defines no application commands.
class NoAppCommands final : public AppCommandHandler {
public:
  bool handle(const CommandCall&, const CommandReply&) override { return false; }
};

// A call that passed its form and key checks, with its page classified.
struct BridgeCommand {
  std::string command; // the full command text
  nlohmann::json arguments;
  OriginKind origin = OriginKind::Remote;
  Url pageUrl;
  std::string windowLabel;
  std::string webviewLabel;
  std::vector<std::pair<std::string, std::string>>
      headers{}; // request headers, for the commands that read them
};

// Resolves, enforces and dispatches one call; `reply` is called exactly once, possibly later.
void checkAndDispatch(const LockedCommandGrant& grant, const PluginRegistry& plugins, AppCommandHandler& app,
                      const BridgeCommand& call, const CommandReply& reply);

// The refusals a page receives.
Error notAllowedByGrant(std::string_view command);
Error pluginNotFound(std::string_view plugin);
Error commandNotFound(std::string_view command);

} // namespace palmora
