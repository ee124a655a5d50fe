#pragma once
// The updater as a plug-in of the shell: its setup step reads the update settings and keeps them
// as shared state; its page commands are not served by this client.

#include <memory>

#include "shell/plugin.h"

namespace palmora {

class UpdaterPlugin final : public Plugin {
public:
  std::string_view name() const override { return "updater"; }
  Result<void> initialize(ShellHandle& shell, const nlohmann::json& settings) override;
  Result<void> initializeInOrder(ShellHandle& shell, const nlohmann::ordered_json& settings) override;
  bool route(const CommandCall& call, const CommandReply& reply) override;
};

std::shared_ptr<Plugin> makeUpdaterPlugin();

} // namespace palmora
