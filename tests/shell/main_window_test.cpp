/*
 * Tests createMainWindow, which first asks the test shell's layer for a native window and then
 * asks a FakeWebEngine for a web view inside it, using the first window entry of the compiled app
 * definition. The fixture sets the per-user data folder before the shell and engine are built, so
 * every data folder the code makes lands in a fresh temporary place. The tests check the
 * attributes handed to the web view, the data folder and engine-context records it leaves in the
 * shell's state, and how bridge scripts and protocol handlers are attached. They also check how
 * page scripts reach a web view by label and what a closed window takes along. Each failure path
 * is checked for its message and for whether a window was made and then released.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>

#include "platform/fake_web_engine.h"
#include "test_shell.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;

// Points the per-user data folder at a fresh temporary folder for one test.
struct TemporaryDataHome {
  // The name joins the process id and a per-process counter, so each fixture gets its own folder
  // even when test processes run side by side; remove_all clears anything left from an earlier
  // run, and setenv overwrites any earlier value.
  TemporaryDataHome() {
    path = fs::temp_directory_path() /
           ("palmora-main-window-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path);
    ::setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  // Runs after the shell and engine members are destroyed, because members are torn down in
  // reverse order of declaration.
  ~TemporaryDataHome() { fs::remove_all(path); }
  // Shared by every instance and bumped once per construction, so two fixtures in one process
  // never get the same folder name.
  static inline int counter = 0;
  fs::path path;
};

// Declaration order matters: dataHome must be built before test and engine so that XDG_DATA_HOME
// already names the temporary folder when they start.
struct MainWindowTest : ::testing::Test {
  TemporaryDataHome dataHome;
  TestShell test;
  FakeWebEngine engine;

  // at(0) throws if the definition has no window entry, so every test here relies on the compiled
  // definition listing at least one.
  const MainWindowSettings& mainEntry() { return test.shell().definition().config.app.windows.at(0); }

  Result<NativeWindowId> create(const MainWindowSettings& settings,
                                const WebViewBridgeFactory& bridge = noWebViewBridge) {
    return createMainWindow(test.shell(), engine, settings, bridge);
  }
};

// With no bridge, the only protocol is "shell". The folder the web view gets is the app's
// identifier under the temporary data home, and it must exist on disk. It must be registered once
// in the shell's folder set, and its context record must carry exactly the label "main".
TEST_F(MainWindowTest, CreatesTheWindowThenAWebViewForTheHostedAddressWithItsDataFolder) {
  Result<NativeWindowId> window = create(mainEntry());
  ASSERT_TRUE(window) << window.error().message;
  ASSERT_EQ(test.layer.windows().size(), 1u);
  std::shared_ptr<FakeWebView> webView = engine.webViewIn(*window);
  ASSERT_TRUE(webView);
  const WebViewAttributes& attributes = webView->attributes();
  EXPECT_EQ(attributes.url, std::get<Url>(mainEntry().url).href());
  EXPECT_EQ(attributes.additionalBrowserArgs, std::nullopt);
  EXPECT_EQ(attributes.proxy.has_value(), false);
  fs::path folder = dataHome.path / "com.palmora.ledger";
  EXPECT_EQ(attributes.dataFolder, folder.string());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(test.shell().state().dataFolders.folders(), std::set<std::string>{folder.string()});
  // The snapshot is a copy keyed by folder path, so the operator[] lookups below can add entries
  // to the copy without touching the shell's table.
  EngineContextTable::Records contexts = test.shell().state().engineContexts->snapshot();
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(contexts[folder.string()].labels, std::set<std::string>{"main"});
  EXPECT_EQ(contexts[folder.string()].protocols, std::set<std::string>{"shell"});
  ASSERT_EQ(attributes.protocols.size(), 1u);
  EXPECT_EQ(attributes.protocols[0].name, "shell");
  // The navigation check lets the page leave for an outside address.
  EXPECT_TRUE(attributes.navigationCheck("https://elsewhere.example/"));
}

// The factory gets the window label and then the web view label, both "main" here. Its scripts
// keep their order and main-frame flags, and its protocol is added after the built-in "shell" one,
// which is why "ipc" sits at index 1.
TEST_F(MainWindowTest, TakesTheBridgesScriptsAndHandlersInOrder) {
  std::string sourceSeen;
  WebViewBridgeFactory bridge = [&](const ShellHandle&, const std::string& windowLabel,
                                    const std::string& webviewLabel) {
    WebViewBridge made;
    made.pageScripts = {{"first " + windowLabel, true}, {"second " + webviewLabel, false}};
    // Answers at once, so the status check right after the request depends on the fake web view
    // calling the responder before request returns.
    made.ipcProtocol = [](WebRequest, WebResponder responder) { responder(WebResponse{204, {}, {}}); };
    made.onMessage = [&](const std::string& source, const std::string&) { sourceSeen = source; };
    return made;
  };
  Result<NativeWindowId> window = create(mainEntry(), bridge);
  ASSERT_TRUE(window);
  std::shared_ptr<FakeWebView> webView = engine.webViewIn(*window);
  const WebViewAttributes& attributes = webView->attributes();
  ASSERT_EQ(attributes.pageScripts.size(), 2u);
  EXPECT_EQ(attributes.pageScripts[0].script, "first main");
  EXPECT_TRUE(attributes.pageScripts[0].mainFrameOnly);
  EXPECT_EQ(attributes.pageScripts[1].script, "second main");
  ASSERT_EQ(attributes.protocols.size(), 2u);
  EXPECT_EQ(attributes.protocols[1].name, "ipc");

  int status = 0;
  // request returns true only when one of the registered protocols claims the address; the ipc
  // handler set the 204.
  EXPECT_TRUE(
      webView->request("POST", "http://ipc.localhost/x", {}, {}, [&](WebResponse r) { status = r.status; }));
  EXPECT_EQ(status, 204);
  // The message source is handed straight to the bridge's onMessage.
  webView->postMessage("https://app.palmora.example/page", "hello");
  EXPECT_EQ(sourceSeen, "https://app.palmora.example/page");
}

// The response may arrive from another thread, so it is passed through a promise and waited for
// with a ten-second limit rather than read right after the call.
TEST_F(MainWindowTest, LocalOriginRequestsAreAnsweredWithTheOfflinePage) {
  Result<NativeWindowId> window = create(mainEntry());
  ASSERT_TRUE(window);
  std::promise<WebResponse> answer;
  EXPECT_TRUE(
      engine.webViewIn(*window)->request("GET", "http://shell.localhost/", {}, {}, [&](WebResponse response) {
        answer.set_value(std::move(response));
      }));
  std::future<WebResponse> future = answer.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  WebResponse response = future.get();
  EXPECT_EQ(response.status, 200);
  std::string body(response.body.begin(), response.body.end());
  EXPECT_NE(body.find("<title>Palmora</title>"), std::string::npos);
  // No protocol named "other" is registered, so no handler claims this address and request reports
  // false.
  EXPECT_FALSE(
      engine.webViewIn(*window)->request("GET", "http://other.localhost/", {}, {}, [](WebResponse) {}));
}

// Scripts are addressed by label. The script for "other", a label with no window, is dropped. Only
// "one()" reaches the page, and it runs on the event loop, not during runPageScript.
TEST_F(MainWindowTest, ScriptsForTheWebViewRunInItsPageOnTheLoop) {
  Result<NativeWindowId> window = create(mainEntry());
  ASSERT_TRUE(window);
  test.shell().state().runPageScript("main", "one()");
  test.shell().state().runPageScript("other", "two()");
  // The exit task is queued after whatever the two runPageScript calls queued, so the loop handles
  // the scripts before it stops.
  test.loop.post([&] { test.loop.exit(0); });
  test.loop.run([] {});
  EXPECT_EQ(engine.webViewIn(*window)->executedScripts(), std::vector<std::string>{"one()"});
}

// Runs `then` on the first turn at which the shell's window table no longer knows `label`.
void onceWindowGone(TestShell& test, const std::string& label, std::function<void()> then,
                    int turnsLeft = 1000) {
  // Re-posts itself once per loop turn while the label is still known. After 1000 turns it runs
  // `then` anyway, so a window that never goes cannot hang the test. The label is captured by
  // value because the caller's string may be gone by then.
  test.loop.post([&test, label, then = std::move(then), turnsLeft]() mutable {
    if (!test.shell().state().windows.idOf(label) || turnsLeft == 0)
      then();
    else
      onceWindowGone(test, label, std::move(then), turnsLeft - 1);
  });
}

// Builds its own two-window shell whose startup creates windows through the fixture's engine.
// After "second" closes, the shared context record must list only "main", and a script sent to
// "second" must go nowhere. Once both windows close the run returns 0 and the context table is
// empty.
TEST_F(MainWindowTest, AWindowThatIsGoneTakesItsWebViewAndItsContextRecordAlong) {
  TestShell two(definitionWithWindows({"main", "second"}));
  two.app->setMainWindowCreator([this](ShellHandle& shell, const MainWindowSettings& settings) {
    return createMainWindow(shell, engine, settings, noWebViewBridge);
  });
  const std::string folder = (dataHome.path / "com.palmora.ledger").string();
  std::set<std::string> labelsWhileOneLived;
  // Work starts from a posted task so the windows created by run() exist before the close is
  // requested.
  two.loop.post([&] {
    two.layer.requestClose(*two.layer.windowLabelled("second"));
    onceWindowGone(two, "second", [&] {
      labelsWhileOneLived = two.shell().state().engineContexts->snapshot()[folder].labels;
      two.shell().state().runPageScript("second", "late()");
      two.shell().state().runPageScript("main", "still()");
      // Closing "main" is queued rather than done inline, so the two page scripts queued just
      // before it are handled first.
      two.loop.post([&] { two.layer.requestClose(*two.layer.windowLabelled("main")); });
    });
  });
  EXPECT_EQ(two.app->run(), 0);
  EXPECT_EQ(labelsWhileOneLived, std::set<std::string>{"main"});
  // The layer still answers windowLabelled for a closed window, which lets the test reach the web
  // view that belonged to it.
  EXPECT_TRUE(engine.webViewIn(*two.layer.windowLabelled("second"))->executedScripts().empty());
  EXPECT_EQ(engine.webViewIn(*two.layer.windowLabelled("main"))->executedScripts(),
            std::vector<std::string>{"still()"});
  EXPECT_TRUE(two.shell().state().engineContexts->snapshot().empty()) << "no web view uses the context";
}

// A missing runtime is found only after the native window exists: one dialog is shown, and that
// window is released, not left open.
TEST_F(MainWindowTest, MissingRuntimeShowsTheDialogAndReleasesTheWindow) {
  engine.setRuntimeFound(false);
  Result<NativeWindowId> window = create(mainEntry());
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().message,
            "runtime error: Could not find the webview runtime, make sure it is installed");
  EXPECT_EQ(engine.dialogsShown(), 1);
  ASSERT_EQ(test.layer.windows().size(), 1u);
  EXPECT_TRUE(test.layer.windows().begin()->second.released);
}

// The engine's own text is kept after the "failed to create webview: " prefix. The window is
// released, and the context record made for it is taken out again.
TEST_F(MainWindowTest, EngineFailuresAreNamedAndReleaseTheWindow) {
  engine.failNextAttach(makeError("WebView2 error: the browser did not start"));
  Result<NativeWindowId> window = create(mainEntry());
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().message,
            "runtime error: failed to create webview: WebView2 error: the browser did not start");
  EXPECT_TRUE(test.layer.windows().begin()->second.released);
  EXPECT_TRUE(test.shell().state().engineContexts->snapshot().empty()) << "no web view uses the context";
}

// The system's reason is not part of the message, and with no window there is nothing to put a web
// view in, so id 1 has none.
TEST_F(MainWindowTest, AWindowTheSystemRefusesIsNamedAndNoWebViewIsMade) {
  test.layer.failNextCreation(makeError("the system refused the window"));
  Result<NativeWindowId> window = create(mainEntry());
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().message, "runtime error: failed to create window");
  EXPECT_TRUE(test.layer.windows().empty());
  EXPECT_FALSE(engine.webViewIn(1));
}

// The label and URL are checked before any window exists, so those cases leave the layer empty.
// The proxy is checked only after the window is made, so that case leaves one window behind. The
// data URL message is the only one without the "runtime error: " prefix.
TEST_F(MainWindowTest, RefusesWhatTheEntryGetsWrongBeforeAnyWindowExists) {
  struct Case {
    std::function<void(MainWindowSettings&)> change;
    std::string message;
    bool windowMade;
  };
  const Case cases[] = {
      {[](MainWindowSettings& s) { s.label = "main window"; },
       "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.",
       false},
      {[](MainWindowSettings& s) { s.url = Url::parse("data:text/html,hi").unwrap(); },
       "data URLs are not supported in this build", false},
      {[](MainWindowSettings& s) { s.proxyUrl = Url::parse("ftp://proxy.example:21").unwrap(); },
       "runtime error: Invalid proxy url", true},
  };
  for (const Case& c : cases) {
    // A fresh shell per case keeps the window counts of one case from adding to the next.
    TestShell fresh;
    MainWindowSettings settings = fresh.shell().definition().config.app.windows.at(0);
    c.change(settings);
    Result<NativeWindowId> window = createMainWindow(fresh.shell(), engine, settings, noWebViewBridge);
    ASSERT_FALSE(window) << c.message;
    EXPECT_EQ(window.error().message, c.message);
    EXPECT_EQ(fresh.layer.windows().size(), c.windowMade ? 1u : 0u) << c.message;
  }
}

// A file named like the data folder makes creating the folder fail. The message must be the
// system's own text without the "runtime error" prefix, and no window may be made, which shows the
// folder is prepared before the window.
TEST_F(MainWindowTest, AnUnwritableDataFolderFailsWithTheSystemsText) {
  fs::create_directories(dataHome.path);
  std::ofstream(dataHome.path / "com.palmora.ledger") << "a file where the folder belongs";
  Result<NativeWindowId> window = create(mainEntry());
  ASSERT_FALSE(window);
  EXPECT_FALSE(window.error().message.empty());
  EXPECT_EQ(window.error().message.find("runtime error"), std::string::npos);
  EXPECT_TRUE(test.layer.windows().empty());
}

// Labels may hold any alphabetic or numeric character plus `-`, `/`, `:` and `_`; everything else,
// including bytes that are not valid UTF-8, is refused.
TEST(WindowLabel, FollowsTheCharacterRule) {
  // Letters and numbers of every kind: Arabic letters and digits, a Devanagari vowel sign
  // (alphabetic, not a letter), a Roman numeral, superscript two, one half and a circled one.
  for (const char* good :
       {"main", "a-b/c:d_e", "Fenster2", "\xc3\xa4rger", "\xd9\x86\xd8\xa7\xd9\x81\xd8\xb0\xd8\xa9",
        "\xd9\xa3", "\xe0\xa4\x95\xe0\xa4\xbe", "\xe2\x85\xab", "\xc2\xb2", "\xc2\xbd", "\xe2\x91\xa0"})
    EXPECT_TRUE(isValidWindowLabel(good)) << good;
  // Punctuation, symbols, spaces, marks that are not alphabetic, bytes that are no UTF-8.
  for (const char* bad :
       {"main window", "a.b", "a\\b", "\xff", "tab\t", "\xe2\x82\xac", "a\xcc\x81", "\xc2\xa0"})
    EXPECT_FALSE(isValidWindowLabel(bad)) << bad;
}

} // namespace
} // namespace palmora
