#pragma once
// A plug-in is a named command set: the bridge dispatches "plugin:<name>|<command>" calls
// to the plug-in of that name, whose router either takes the command or declines it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  std::vector<std::pair<std::string, std::string>> headers{};  // request headers, when sent over the protocol
};

// An event of the shell's event loop, as plug-ins see it.
struct LoopEvent {
  enum class Kind { Ready, CloseRequested, Destroyed, ExitRequested, Exit };
  Kind kind = Kind::Ready;
  std::string windowLabel;        // window events
  std::optional<int> exitCode;    // exit requests: absent when the last window went away
  std::function<void()> prevent;  // close and exit requests: keeps the window open / the loop running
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

  // The plug-in's page script, run in every document after the bridge's own scripts.
  virtual std::optional<std::string> pageScript() const { return std::nullopt; }

  // Sees every event of the event loop, in plug-in order.
  virtual void onLoopEvent(ShellHandle& shell, const LoopEvent& event) {
    (void)shell;
    (void)event;
  }

  // The setup step as the shell runs it: with the settings' members in their written order.
  // Plug-ins whose reader cares about that order override this one.
  virtual Result<void> initializeInOrder(ShellHandle& shell, const nlohmann::ordered_json& settings) {
    return initialize(shell, nlohmann::json(settings));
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
