#pragma once
// A plug-in made of named commands. Names it does not hold are declined, so the dispatcher answers
// "Command <name> not found".

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "shell/plugin.h"
#include "shell/shell_handle.h"

namespace palmora {

class CommandSet : public Plugin {
public:
  using Command = std::function<Result<nlohmann::json>(const ShellHandle& shell, const CommandCall& call)>;
  using SetupStep = std::function<Result<void>(ShellHandle& shell)>;

  CommandSet(std::string name, std::map<std::string, Command, std::less<>> commands,
             std::optional<std::string> script = std::nullopt, SetupStep setup = {});

  std::string_view name() const override { return name_; }
  std::optional<std::string> pageScript() const override { return script_; }
  Result<void> initialize(ShellHandle& shell, const nlohmann::json& settings) override;
  bool route(const CommandCall& call, const CommandReply& reply) override;

private:
  std::string name_;
  std::map<std::string, Command, std::less<>> commands_;
  std::optional<std::string> script_;
  SetupStep setup_;
  WeakShellHandle shell_;
};

// Reads a required text argument of a call.
Result<std::string> textArgument(const CommandCall& call, const char* key);

} // namespace palmora
