#pragma once
// The bridge pipeline of a shell built from the compiled-in definition, with one web view,
// "main", whose page scripts are counted. Shared by the bridge's fuzz targets.

#include <atomic>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "shell/bridge_request.h"
#include "shell/shell_bridge.h"
#include "tests/shell/test_shell.h"

namespace palmora::fuzz {

class CountingWebview : public BridgeWebview {
public:
  std::string label() const override { return "main"; }
  std::string windowLabel() const override { return "main"; }
  bool useHttpsScheme() const override { return false; }
  Result<void> runScript(const std::string& script) override {
    if (!script.empty())
      ++scripts;
    return {};
  }
  std::atomic<int> scripts{0};
};

struct BridgeFixture {
  BridgeFixture() {
    context =
        shellBridgeContext(test.shell(), [this](const std::string& label) -> std::shared_ptr<BridgeWebview> {
          return label == "main" ? webview : nullptr;
        });
    context.errors = &quiet; // the wrong-key lines
  }

  // The invoke key the pipeline expects; the seeds carry it.
  static constexpr const char* kInvokeKey = "0123456789abcdefghij";

  TestShell test;
  std::shared_ptr<CountingWebview> webview = std::make_shared<CountingWebview>();
  std::ostream quiet{nullptr};
  BridgeContext context;
};

// Built once; commands may answer later, from other threads, through what it holds.
inline BridgeFixture& bridgeFixture() {
  static BridgeFixture* fixture = new BridgeFixture;
  return *fixture;
}

} // namespace palmora::fuzz
