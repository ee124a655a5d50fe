/*
 * Builds the bridge a web view receives; its two handlers capture only a weak shell handle and
 * lock it on each call, so after the shell has ended a protocol request gets a bare 500 and a
 * message is dropped. Each live call goes through a context built afresh, whose web-view lookup is
 * tied to the window's label. The HTTPS flag is read once, from the configured window with the
 * same label, and is baked into everything built here.
 */
#include "shell/web_view_bridge.h"

#include "shell/bridge_message.h"
#include "shell/bridge_protocol.h"
#include "shell/page_bridge_scripts.h"
#include "shell/shell_bridge.h"

namespace palmora {
namespace {

// The first configured window with this label decides; a label absent from the configuration gives
// false.
bool usesHttpsScheme(const ShellHandle& shell, const std::string& windowLabel) {
  for (const MainWindowSettings& window : shell.definition().config.app.windows) {
    if (window.label == windowLabel)
      return window.useHttpsScheme;
  }
  return false;
}

// A web view lives as long as the window that holds it; scripts reach it through the loop.
class ShellBridgeWebview final : public BridgeWebview {
public:
  ShellBridgeWebview(ShellHandle shell, std::string label, std::string windowLabel, bool https)
      : shell_(std::move(shell)), label_(std::move(label)), windowLabel_(std::move(windowLabel)),
        https_(https) {}

  std::string label() const override { return label_; }
  std::string windowLabel() const override { return windowLabel_; }
  bool useHttpsScheme() const override { return https_; }
  // Reports success as soon as runPageScript returns; nothing from the page script comes back.
  Result<void> runScript(const std::string& script) override {
    shell_.state().runPageScript(label_, script);
    return {};
  }

private:
  // A strong handle, so the shell stays alive while a pipeline holds this web view.
  ShellHandle shell_;
  std::string label_;
  std::string windowLabel_;
  bool https_;
};

BridgeContext contextFor(const ShellHandle& shell, const std::string& windowLabel, bool https) {
  return shellBridgeContext(
      shell, [shell, windowLabel, https](const std::string& label) -> std::shared_ptr<BridgeWebview> {
        // Checked at lookup time: once the window's label is gone from the window table, lookups
        // give null; the web-view label itself is accepted as given.
        if (!shell.state().windows.idOf(windowLabel))
          return nullptr;
        return std::make_shared<ShellBridgeWebview>(shell, label, windowLabel, https);
      });
}

} // namespace

WebViewBridge shellWebViewBridge(const ShellHandle& shell, const std::string& windowLabel,
                                 const std::string& webviewLabel) {
  const bool https = usesHttpsScheme(shell, windowLabel);
  WebViewBridge bridge;
  bridge.pageScripts = pageBridgeScripts(shell.state(), {windowLabel, webviewLabel, https});

  // The handlers live in the engine; they hold the shell only weakly.
  WeakShellHandle weak(shell);
  bridge.ipcProtocol = [weak, windowLabel, webviewLabel, https](WebRequest request, WebResponder respond) {
    std::optional<ShellHandle> shell = weak.lock();
    if (!shell)
      return respond(WebResponse{500, {}, {}});
    LocalRequest call{std::move(request.method), std::move(request.uri), std::move(request.headers),
                      std::move(request.body)};
    readProtocolRequest(
        contextFor(*shell, windowLabel, https), webviewLabel, call,
        [respond = std::move(respond)](LocalResponse response) {
          respond(WebResponse{response.status, std::move(response.headers), std::move(response.body)});
        });
  };
  bridge.onMessage = [weak, windowLabel, webviewLabel, https](const std::string& sourceUrl,
                                                              const std::string& message) {
    std::optional<ShellHandle> shell = weak.lock();
    Result<Url> page = Url::parse(sourceUrl);
    // A sender whose address cannot be read is not answered.
    if (!shell || !page)
      return;
    readBridgeMessage(contextFor(*shell, windowLabel, https), webviewLabel, *page, message);
  };
  return bridge;
}

} // namespace palmora
