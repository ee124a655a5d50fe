/*
 * Keeps the shell's plug-ins in one ordered list, at most one per name, and formats setup failures
 * for display and diagnostics. Plug-ins join either through add, which defers their setup, or
 * through registerPlugin, which runs setup first and appends only on success. initializePlugins
 * later runs each deferred setup in list order. Setup steps run while the recursive mutex is held,
 * so they may call back into the list.
 */
#include "shell/plugin_list.h"

#include <algorithm>
#include <cstdio>

namespace palmora {

std::string PluginInitializationError::display() const {
  return "failed to initialize plugin `" + plugin + "`: " + text;
}

std::string PluginInitializationError::diagnostic() const {
  return "PluginInitialization(" + quoteForDiagnostic(plugin) + ", " + quoteForDiagnostic(text) + ")";
}

std::string quoteForDiagnostic(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
    case '"':
      quoted += "\\\"";
      break;
    case '\\':
      quoted += "\\\\";
      break;
    case '\n':
      quoted += "\\n";
      break;
    case '\r':
      quoted += "\\r";
      break;
    case '\t':
      quoted += "\\t";
      break;
    case '\0':
      quoted += "\\0";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        char escape[12];
        std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        quoted += escape;
      } else {
        quoted += c;
      }
    }
  }
  quoted += '"';
  return quoted;
}

void PluginList::append(Entry entry) {
  std::lock_guard lock(lock_);
  std::string_view name = entry.plugin->name();
  // Removing any entry of the same name first keeps names unique. The newcomer goes to the end, so
  // it does not keep the old entry's place in the dispatch order.
  std::erase_if(entries_, [&](const Entry& present) { return present.plugin->name() == name; });
  entries_.push_back(std::move(entry));
}

void PluginList::add(std::shared_ptr<Plugin> plugin) {
  append({std::move(plugin), false});
}

std::optional<PluginInitializationError> PluginList::registerPlugin(ShellHandle& shell,
                                                                    std::shared_ptr<Plugin> plugin,
                                                                    const PluginSettingsLookup& settings) {
  std::lock_guard lock(lock_);
  std::string name(plugin->name());
  // Setup runs before the plug-in is in the list, so on failure nothing is appended and the
  // plug-in is dropped.
  Result<void> setup = plugin->initializeInOrder(shell, settings(name));
  if (!setup)
    return PluginInitializationError{name, setup.error().message};
  append({std::move(plugin), true});
  return std::nullopt;
}

std::optional<PluginInitializationError> PluginList::initializePlugins(ShellHandle& shell,
                                                                       const PluginSettingsLookup& settings) {
  std::lock_guard lock(lock_);
  // By index: a setup step may register further plug-ins.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].initialized)
      continue;
    entries_[i].initialized = true; // a setup step runs at most once
    // The pointer is copied rather than referenced because a setup step that registers plug-ins
    // can reallocate entries_.
    std::shared_ptr<Plugin> plugin = entries_[i].plugin;
    std::string name(plugin->name());
    Result<void> setup = plugin->initializeInOrder(shell, settings(name));
    // Plug-ins after the failing one stay uninitialised, and the failing one stays marked, so a
    // later pass does not retry it.
    if (!setup)
      return PluginInitializationError{name, setup.error().message};
  }
  return std::nullopt;
}

// Since append keeps names unique, the first match is the only one; with no match the result is
// null.
std::shared_ptr<Plugin> PluginList::findPlugin(std::string_view name) const {
  std::lock_guard lock(lock_);
  for (const Entry& entry : entries_) {
    if (entry.plugin->name() == name)
      return entry.plugin;
  }
  return nullptr;
}

// The pointers are copied under the lock so that callers can walk the list without holding it.
std::vector<std::shared_ptr<Plugin>> PluginList::plugins() const {
  std::lock_guard lock(lock_);
  std::vector<std::shared_ptr<Plugin>> list;
  for (const Entry& entry : entries_)
    list.push_back(entry.plugin);
  return list;
}

std::vector<std::string> PluginList::names() const {
  std::lock_guard lock(lock_);
  std::vector<std::string> list;
  for (const Entry& entry : entries_)
    list.emplace_back(entry.plugin->name());
  return list;
}

} // namespace palmora
