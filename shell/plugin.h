#pragma once
// A plug-in is a named command set: the bridge dispatches "plugin:<name>|<command>" calls
// to the plug-in of that name, whose router either takes the command or declines it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "definition/command_grant_table.h"
#include "support/result.h"

namespace palmora {

class ShellHandle;  // shared handle to the running shell

// One call that passed the grant and reached a plug-in.
struct CommandCall {
  std::string command;         // the command's name, the text after "|"
  nlohmann::json arguments;    // the call's arguments as sent by the page
  std::string windowLabel;     // window that holds the calling web view
  std::string webviewLabel;    // the calling web view
  std::vector<GrantEntry> grants{};  // the grant entries that admitted the call
};

// Delivers the outcome of a call exactly once, possibly later and from another thread.
using CommandReply = std::function<void(Result<nlohmann::json>)>;

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;

  // Runs once when the shell initialises its plug-ins; `settings` is the plug-in's entry of
  // the definition's plug-in settings (null when it has none).
  virtual Result<void> initialize(ShellHandle& shell, const nlohmann::json& settings) {
    (void)shell;
    (void)settings;
    return {};
  }

  // Takes the call and returns true (then `reply` is called once), or returns false when
  // this plug-in has no command of that name.
  virtual bool route(const CommandCall& call, const CommandReply& reply) = 0;
};

// Finds registered plug-ins by name for dispatch.
class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  virtual std::shared_ptr<Plugin> findPlugin(std::string_view name) const = 0;
};

}  // namespace palmora
