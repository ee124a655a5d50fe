#pragma once
// The running shell's application state, shared by every ShellHandle for the life of the process.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "definition/app_definition.h"
#include "platform/event_loop.h"
#include "platform/web_view.h"
#include "platform/window_layer.h"
#include "shell/command_dispatch.h"
#include "shell/engine_context.h"
#include "shell/event_listener_registry.h"
#include "shell/plugin.h"
#include "shell/plugin_list.h"
#include "shell/resource_table.h"
#include "shell/shared_state.h"
#include "shell/window_table.h"

namespace palmora {

// Runs a script in the page of the web view with the given label.
using PageScriptRunner = std::function<void(const std::string& webviewLabel, const std::string& script)>;

// The web views, by label: each one's resource table and, while its window lives, the web view
// itself with its use of its engine context.
class WebviewTable {
public:
  std::shared_ptr<ResourceTable> resourcesOf(const std::string& label);
  void clearResources();

  void insert(const std::string& label, std::shared_ptr<WebView> webView,
              std::unique_ptr<EngineContextUse> contextUse);
  std::shared_ptr<WebView> find(const std::string& label);
  // The web view's window is gone: the web view and its use of its context go with it.
  void release(const std::string& label);

private:
  struct Live {
    std::shared_ptr<WebView> webView;
    std::unique_ptr<EngineContextUse> contextUse;
  };

  std::mutex lock_;
  std::map<std::string, std::shared_ptr<ResourceTable>> resources_;
  std::map<std::string, Live> live_;
};

struct AppState {
  AppState(AppDefinition appDefinition, std::string key, std::string script,
           std::shared_ptr<PluginList> pluginList, std::shared_ptr<AppCommandHandler> handler,
           EventLoop& eventLoop, WindowLayer& layer)
      : definition(std::move(appDefinition)), invokeKey(std::move(key)), invokeScript(std::move(script)),
        plugins(std::move(pluginList)), commandHandler(std::move(handler)), loop(eventLoop),
        windowLayer(layer) {}

  const AppDefinition definition;
  const LockedCommandGrant grant{definition.grant};
  const std::string invokeKey;
  const std::string invokeScript;
  const std::shared_ptr<PluginList> plugins;
  const std::shared_ptr<AppCommandHandler> commandHandler; // the program's own commands

  SharedStateTable sharedState;
  EventListenerRegistry listeners;
  ResourceTable resources; // the application's own
  WindowTable windows;
  WebviewTable webviews;
  const std::shared_ptr<EngineContextTable> engineContexts = std::make_shared<EngineContextTable>();
  DataFolderRegister dataFolders;
  std::atomic<bool> restartOnExit{false};

  EventLoop& loop;
  WindowLayer& windowLayer;

  void setPageScriptRunner(PageScriptRunner runner);
  void runPageScript(const std::string& webviewLabel, const std::string& script);

private:
  std::mutex runnerLock_;
  PageScriptRunner runner_;
};

} // namespace palmora
