/*
 * Assembles the shell's built-in command sets and the channel-data set. Only path, event and app
 * serve commands. Window, webview, resources, image and menu decline every call, so the dispatcher
 * answers not found, though window still supplies a page script and menu registers MenuResources
 * at setup. The three page scripts are filled from embedded templates, and fetch hands the page
 * stored channel data by the id in its header.
 */
#include "shell/command_sets/builtin_command_sets.h"

#include <cctype>

#include "shell/bridge_request.h"
#include "shell/channel_data_queue.h"
#include "shell/command_sets/app_commands.h"
#include "shell/command_sets/event_commands.h"
#include "shell/command_sets/path_commands.h"
#include "shell/page_scripts.h"
#include "shell/script_template.h"
#include "support/ascii.h"

namespace palmora {
namespace {

using json = nlohmann::json;

// A set whose commands this client does not serve: every call is declined.
std::shared_ptr<CommandSet> decliningSet(std::string name, std::optional<std::string> script = std::nullopt,
                                         CommandSet::SetupStep setup = {}) {
  return std::make_shared<CommandSet>(std::move(name),
                                      std::map<std::string, CommandSet::Command, std::less<>>{},
                                      std::move(script), std::move(setup));
}

std::string_view trimmedEnd(std::string_view text) {
  // Trailing spaces and newlines are dropped before the function is inserted into the event
  // script.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

Result<json> fetchChannelData(const ShellHandle& shell, const CommandCall& call) {
  std::optional<std::uint32_t> id;
  // Only the first header named Shell-Channel-Id, in any letter case, counts. A value with
  // invisible characters or an unreadable number leaves the id unset and gives MissingChannelId.
  for (const auto& [name, value] : call.headers) {
    if (equalsIgnoringAsciiCase(name, "Shell-Channel-Id")) {
      if (isVisibleAsciiHeaderValue(value))
        id = parseDecimalU32(value);
      break;
    }
  }
  if (!id)
    return makeError("missing channel id header", "MissingChannelId");
  std::shared_ptr<ChannelDataQueue> queue = shell.tryState<ChannelDataQueue>();
  // take removes the entry, so a second fetch for the same id finds nothing and gets DataNotFound;
  // a shell without a queue answers the same.
  std::optional<json> data = queue ? queue->take(call.webviewLabel, *id) : std::nullopt;
  if (!data)
    return makeError("data not found", "DataNotFound");
  return std::move(*data);
}

} // namespace

std::string pathCommandScript() {
  // The separator is a single backslash and the delimiter a semicolon.
  return renderScriptTemplate(embedded_text::kPathScriptTemplate,
                              {{"__TEMPLATE_sep__", "\\"}, {"__TEMPLATE_delimiter__", ";"}});
}

std::string eventCommandScript() {
  return renderScriptTemplate(embedded_text::kEventScriptTemplate,
                              {{"__RAW_unregister_listener_function__",
                                std::string(trimmedEnd(embedded_text::kUnregisterListenerFunction))}});
}

std::string windowCommandScript() {
  return renderScriptTemplate(embedded_text::kWindowScriptTemplate, {{"__TEMPLATE_os_name__", "windows"}});
}

std::vector<std::shared_ptr<CommandSet>>
makeBuiltinCommandSets(std::function<std::optional<std::string>()> bundleType) {
  return {
      makePathCommandSet(pathCommandScript()),
      makeEventCommandSet(eventCommandScript()),
      decliningSet("window", windowCommandScript()),
      decliningSet("webview"),
      makeAppCommandSet(std::move(bundleType)),
      decliningSet("resources"),
      decliningSet("image"),
      decliningSet("menu", std::nullopt,
                   [](ShellHandle& shell) -> Result<void> {
                     shell.manage(std::make_shared<MenuResources>());
                     return {};
                   }),
  };
}

std::shared_ptr<CommandSet> makeChannelCommandSet() {
  return std::make_shared<CommandSet>(
      std::string(kChannelPluginName),
      std::map<std::string, CommandSet::Command, std::less<>>{{"fetch", fetchChannelData}});
}

} // namespace palmora
