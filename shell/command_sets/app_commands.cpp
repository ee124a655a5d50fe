/*
 * Builds the "app" command set. Its commands answer with the package version, name and identifier
 * from the shell's definition, the shell's own version, the bundle kind, and true for multiple
 * windows. None of them reads the call's arguments.
 */
#include "shell/command_sets/app_commands.h"

namespace palmora {

using json = nlohmann::json;

std::shared_ptr<CommandSet> makeAppCommandSet(std::function<std::optional<std::string>()> bundleType) {
  std::map<std::string, CommandSet::Command, std::less<>> commands{
      {"version",
       [](const ShellHandle& shell, const CommandCall&) -> Result<json> {
         // The version is sent as its text form, a JSON string like the other answers.
         return json(shell.definition().package.version.toString());
       }},
      {"name",
       [](const ShellHandle& shell, const CommandCall&) -> Result<json> {
         return json(shell.definition().package.name);
       }},
      {"identifier",
       [](const ShellHandle& shell, const CommandCall&) -> Result<json> {
         return json(shell.definition().config.identifier);
       }},
      {"shell_version",
       [](const ShellHandle&, const CommandCall&) -> Result<json> { return json(kShellVersion); }},
      {"bundle_type",
       [bundleType](const ShellHandle&, const CommandCall&) -> Result<json> {
         // An empty function and a function returning none both reply null.
         std::optional<std::string> kind = bundleType ? bundleType() : std::nullopt;
         return kind ? json(*kind) : json(nullptr);
       }},
      {"supports_multiple_windows",
       [](const ShellHandle&, const CommandCall&) -> Result<json> { return json(true); }},
  };
  // The app set's setup step has nothing to do.
  return std::make_shared<CommandSet>("app", std::move(commands), std::nullopt,
                                      [](ShellHandle&) -> Result<void> { return {}; });
}

} // namespace palmora
