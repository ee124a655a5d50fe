#pragma once
// The shell's ordered list of plug-ins, one per name.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugin.h"

namespace palmora {

// A plug-in's setup step failed.
struct PluginInitializationError {
  std::string plugin;
  std::string text;

  std::string display() const;    // failed to initialize plugin `<name>`: <text>
  std::string diagnostic() const; // PluginInitialization("<name>", "<text>")
  Error toError() const { return makeError(display(), "PluginInitialization"); }
};

// The JSON value a plug-in's setup step receives (null when there is none).
using PluginSettingsLookup = std::function<nlohmann::ordered_json(std::string_view name)>;

// Writes a text the way error diagnostics show fields: in quotes, with quotes, backslashes and
// control characters escaped.
std::string quoteForDiagnostic(std::string_view text);

class PluginList final : public PluginRegistry {
public:
  // Appends without running the setup step; a plug-in of the same name is removed first.
  void add(std::shared_ptr<Plugin> plugin);

  // Runs the plug-in's setup step once, then appends it as `add` does.
  std::optional<PluginInitializationError> registerPlugin(ShellHandle& shell, std::shared_ptr<Plugin> plugin,
                                                          const PluginSettingsLookup& settings);

  // Runs, in list order, every setup step that has not run yet; the first failure stops the pass.
  std::optional<PluginInitializationError> initializePlugins(ShellHandle& shell,
                                                             const PluginSettingsLookup& settings);

  std::shared_ptr<Plugin> findPlugin(std::string_view name) const override;
  std::vector<std::shared_ptr<Plugin>> plugins() const;
  std::vector<std::string> names() const;

private:
  struct Entry {
    std::shared_ptr<Plugin> plugin;
    bool initialized = false;
  };
  void append(Entry entry);

  mutable std::recursive_mutex lock_;
  std::vector<Entry> entries_;
};

} // namespace palmora
