/*
 * Keeps per-label web view state and the page-script runner behind mutexes. A label's resource
 * table is made on first request and lives apart from its live web view, so it outlasts release.
 * Clearing, releasing and running each copy or move entries out under the lock and finish after it
 * is dropped.
 */
#include "shell/app_state.h"

namespace palmora {

std::shared_ptr<ResourceTable> WebviewTable::resourcesOf(const std::string& label) {
  std::lock_guard lock(lock_);
  // operator[] inserts an empty pointer for a new label, which the next line fills; repeat calls
  // return the same table.
  auto& table = resources_[label];
  if (!table)
    table = std::make_shared<ResourceTable>();
  return table;
}

void WebviewTable::clearResources() {
  std::map<std::string, std::shared_ptr<ResourceTable>> tables;
  {
    std::lock_guard lock(lock_);
    tables = resources_;
  }
  for (auto& [label, table] : tables)
    table->clear();
}

void WebviewTable::insert(const std::string& label, std::shared_ptr<WebView> webView,
                          std::unique_ptr<EngineContextUse> contextUse) {
  std::lock_guard lock(lock_);
  live_[label] = Live{std::move(webView), std::move(contextUse)};
}

std::shared_ptr<WebView> WebviewTable::find(const std::string& label) {
  std::lock_guard lock(lock_);
  auto found = live_.find(label);
  return found == live_.end() ? nullptr : found->second.webView;
}

void WebviewTable::release(const std::string& label) {
  Live gone;
  {
    std::lock_guard lock(lock_);
    auto found = live_.find(label);
    if (found == live_.end())
      return;
    gone = std::move(found->second);
    live_.erase(found);
  }
  // Let go outside the lock: the context record takes its own.
}

void AppState::setPageScriptRunner(PageScriptRunner runner) {
  std::lock_guard lock(runnerLock_);
  runner_ = std::move(runner);
}

void AppState::runPageScript(const std::string& webviewLabel, const std::string& script) {
  PageScriptRunner runner;
  {
    std::lock_guard lock(runnerLock_);
    // The runner is copied and called after unlocking, so a runner that calls setPageScriptRunner
    // does not block on runnerLock_.
    runner = runner_;
  }
  // Without web views there is no page to run it in.
  if (runner)
    runner(webviewLabel, script);
}

} // namespace palmora
