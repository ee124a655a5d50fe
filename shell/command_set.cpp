/*
 * Implements a plug-in as a map from names to functions. initialize keeps a weak handle to the
 * shell and runs the optional setup step. route looks up the call's command and sends the
 * function's result as the reply.
 */
#include "shell/command_set.h"

namespace palmora {

CommandSet::CommandSet(std::string name, std::map<std::string, Command, std::less<>> commands,
                       std::optional<std::string> script, SetupStep setup)
    : name_(std::move(name)), commands_(std::move(commands)), script_(std::move(script)),
      setup_(std::move(setup)) {}

Result<void> CommandSet::initialize(ShellHandle& shell, const nlohmann::json&) {
  shell_ = WeakShellHandle(shell);
  return setup_ ? setup_(shell) : Result<void>{};
}

bool CommandSet::route(const CommandCall& call, const CommandReply& reply) {
  auto command = commands_.find(call.command);
  if (command == commands_.end())
    return false;
  // The set holds the shell only weakly. Once the shell is gone, known commands are answered with
  // a ShellGone error rather than declined.
  std::optional<ShellHandle> shell = shell_.lock();
  if (!shell) {
    reply(makeError("the shell is not running", "ShellGone"));
    return true;
  }
  reply(command->second(*shell, call));
  return true;
}

// Non-object arguments, a missing key and a non-text value each give an InvalidArgs error naming
// the command.
Result<std::string> textArgument(const CommandCall& call, const char* key) {
  if (!call.arguments.is_object())
    return makeError("invalid args for command " + call.command, "InvalidArgs");
  auto value = call.arguments.find(key);
  if (value == call.arguments.end()) {
    return makeError("invalid args `" + std::string(key) + "` for command `" + call.command + "`: command " +
                         call.command + " missing required key " + key,
                     "InvalidArgs");
  }
  if (!value->is_string()) {
    return makeError("invalid args `" + std::string(key) + "` for command `" + call.command +
                         "`: invalid type: expected a string",
                     "InvalidArgs");
  }
  return value->get<std::string>();
}

} // namespace palmora
