#include "shell/app_state.h"

namespace palmora {

std::shared_ptr<ResourceTable> WebviewTable::resourcesOf(const std::string& label) {
  std::lock_guard lock(lock_);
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

void AppState::setPageScriptRunner(PageScriptRunner runner) {
  std::lock_guard lock(runnerLock_);
  runner_ = std::move(runner);
}

void AppState::runPageScript(const std::string& webviewLabel, const std::string& script) {
  PageScriptRunner runner;
  {
    std::lock_guard lock(runnerLock_);
    runner = runner_;
  }
  // Without web views there is no page to run it in.
  if (runner)
    runner(webviewLabel, script);
}

} // namespace palmora
