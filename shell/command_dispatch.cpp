/*
 * Splits command texts into plug-in and command names and takes each call through grant
 * enforcement to its handler. checkAndDispatch resolves the call against the locked grant and
 * refuses it when enforcement applies and no entry admits it. Otherwise it hands a CommandCall
 * carrying the admitting entries to the named plug-in or to the application handler. A missing
 * plug-in or an unknown command is refused through the same reply.
 */
#include "shell/command_dispatch.h"

#include <memory>

namespace palmora {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

} // namespace

CommandParts splitCommand(std::string_view command) {
  CommandParts parts;
  // "plugin" alone is too short to be a plug-in command; "plugin:" already is one.
  if (command.size() <= kPluginPrefix.size() - 1 || !command.starts_with(kPluginPrefix))
    return parts;
  parts.isPluginCommand = true;
  const std::string_view rest = command.substr(kPluginPrefix.size());
  // For "plugin:fs|read|x" the rest is "fs|read|x", giving plug-in "fs" and command "read", with
  // later parts ignored. Without a bar, "plugin:fs" names plug-in "fs" with an empty command name.
  const std::size_t bar = rest.find('|');
  parts.pluginName = std::string(rest.substr(0, bar));
  if (bar != std::string_view::npos) {
    const std::string_view name = rest.substr(bar + 1);
    parts.commandName = std::string(name.substr(0, name.find('|')));
  }
  return parts;
}

Error notAllowedByGrant(std::string_view command) {
  return makeError("Command " + std::string(command) + " not allowed by ACL", "NotAllowed");
}

Error pluginNotFound(std::string_view plugin) {
  return makeError("plugin " + std::string(plugin) + " not found", "PluginNotFound");
}

Error commandNotFound(std::string_view command) {
  return makeError("Command " + std::string(command) + " not found", "CommandNotFound");
}

void checkAndDispatch(const LockedCommandGrant& grant, const PluginRegistry& plugins, AppCommandHandler& app,
                      const BridgeCommand& call, const CommandReply& reply) {
  // The grant's lock is held only inside resolve(), so it is free again before dispatch.
  LockedCommandGrant::Resolution resolution =
      grant.resolve(call.command, call.origin, call.pageUrl, call.windowLabel, call.webviewLabel);
  const CommandParts parts = splitCommand(call.command);

  // Local pages skip the check for application commands unless the grant asks for it. Remote pages
  // and plug-in commands are always checked, and the channel-data fetch never is.
  const bool enforced =
      call.origin != OriginKind::Local || resolution.checkAppCommands || parts.isPluginCommand;
  if (enforced && !resolution.entries && call.command != kChannelFetchCommand) {
    reply(notAllowedByGrant(call.command));
    return;
  }

  // Plug-ins see only the name after the bar, and calls let through without admitting entries
  // carry an empty list.
  CommandCall routed{parts.isPluginCommand ? parts.commandName : call.command,
                     call.arguments,
                     call.windowLabel,
                     call.webviewLabel,
                     std::move(resolution.entries).value_or(std::vector<GrantEntry>{}),
                     call.headers};
  if (!parts.isPluginCommand) {
    if (!app.handle(routed, reply))
      reply(commandNotFound(call.command));
    return;
  }
  const std::shared_ptr<Plugin> plugin = plugins.findPlugin(parts.pluginName);
  if (!plugin) {
    reply(pluginNotFound(parts.pluginName));
  } else if (!plugin->route(routed, reply)) {
    reply(commandNotFound(parts.commandName));
  }
}

} // namespace palmora
