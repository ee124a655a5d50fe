// The bridge's page scripts run in real headless Chromium, with the page's fetch and message
// channel played by a harness page script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/page_bridge_scripts.h"
#include "shell/shell_handle.h"
#include "support/base64.h"
#include "test_shell.h"
#include "tests/test_files.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A fixed install path; when nothing exists there the whole suite is skipped rather than failed.
constexpr const char* kChromium = "/usr/lib/chromium/chromium";

// The engine's own first script: the page's message channel.
constexpr const char* kMessageChannelScript =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s => "
    "window.chrome.webview.postMessage(s) }) });";

using testing::readFileText;

// Loads the page in headless Chromium and returns the DOM after its timers ran.
std::string dumpDom(const fs::path& page, const fs::path& profile) {
  // timeout stops a stuck browser after 120 seconds. --virtual-time-budget lets the page's timers
  // run for 5000 ms of virtual time before the DOM is dumped. Chromium will not start its sandbox
  // as root, so --no-sandbox is added only then, and stderr is discarded so only the DOM is read.
  std::string command =
      std::string("timeout 120 ") + kChromium +
      " --headless=new --disable-gpu --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --virtual-time-budget=5000 --user-data-dir=" +
      profile.string() + (::geteuid() == 0 ? " --no-sandbox" : "") + " --dump-dom file://" + page.string() +
      " 2>/dev/null";
  std::string output;
  // If popen fails the output stays empty; resultsOf then finds no results block and returns null,
  // which SetUp reports.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    // Reads until fread returns 0, at end of stream or on error.
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
      output.append(buffer.data(), read);
    ::pclose(pipe);
  }
  return output;
}

class PageScriptsInChromium : public ::testing::Test {
protected:
  // Runs once for the whole suite. It writes two pages, loads each in Chromium once, and keeps the
  // decoded results in statics that every test reads. GTEST_SKIP here skips every test of the
  // suite.
  static void SetUpTestSuite() {
    if (!fs::exists(kChromium))
      GTEST_SKIP() << "chromium is not installed";
    folder = fs::temp_directory_path() / ("palmora-page-scripts-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    TestShell test;
    // The message channel script comes first, ahead of the bridge scripts, so they find window.ipc
    // already defined as they would in the engine.
    std::string html =
        "<!DOCTYPE html><html><head><script>" + std::string(kMessageChannelScript) + "</script>";
    for (const PageScript& script : pageBridgeScripts(test.shell().state(), {"main", "main", false}))
      html += "<script>" + script.script + "</script>";
    // The payload carries a "__proto__" key next to "kept", and 6 is the id passed with it; the
    // harness calls deliverFromShell to run this script.
    const std::string delivery =
        eventDeliveryScript("ledger:proto", {{"__proto__", {{"polluted", true}}}, {"kept", 1}}, {6});
    // expectedKey is the invoke key the test shell is built with, so the harness can check that
    // requests and messages carry it.
    html += "</head><body><div id=\"stage\"></div><pre id=\"results\"></pre><script>window.expectedKey = "
            "'0123456789abcdefghij';\nwindow.deliverFromShell = () => " +
            delivery + ";\n" +
            readFileText(fs::path(PALMORA_SOURCE_DIR) / "tests/data/bridge/page_scripts_harness.js") +
            "</script></body></html>";
    // Binary mode writes the page bytes without newline translation.
    std::ofstream(folder / "page.html", std::ios::binary) << html;
    results = resultsOf(folder / "page.html");

    // A page that brings its own bridge object keeps it; the scripts add their members to it.
    std::string own = "<!DOCTYPE html><html><head><script>window.__SHELL_INTERNALS__ = { plugins: {}, own: 1 "
                      "};</script>";
    for (const PageScript& script : pageBridgeScripts(test.shell().state(), {"main", "main", false}))
      own += "<script>" + script.script + "</script>";
    // The page writes its findings as base64 of a JSON string, the same form resultsOf decodes for
    // the main page.
    own += "</head><body><pre id=\"results\"></pre><script>document.getElementById('results').textContent = "
           "btoa(JSON.stringify({ own: window.__SHELL_INTERNALS__.own, invoke: typeof "
           "window.__SHELL_INTERNALS__.invoke }));</script></body></html>";
    std::ofstream(folder / "own.html", std::ios::binary) << own;
    ownObjectResults = resultsOf(folder / "own.html");
  }

  // Returns null when the results block is missing or its text is not valid base64. json::parse is
  // told not to throw, so text that is not JSON yields a discarded value; in both cases is_object
  // is false and SetUp fails.
  static json resultsOf(const fs::path& page) {
    const std::string dom = dumpDom(page, folder / "profile");
    const std::string open = "<pre id=\"results\">";
    const std::size_t start = dom.find(open);
    // If start is npos this search also yields npos, so the single check below covers both
    // markers.
    const std::size_t end = dom.find("</pre>", start);
    if (start == std::string::npos || end == std::string::npos)
      return nullptr;
    Result<std::vector<std::uint8_t>> decoded =
        decodeBase64(std::string_view(dom).substr(start + open.size(), end - start - open.size()));
    if (!decoded)
      return nullptr;
    return json::parse(decoded->begin(), decoded->end(), nullptr, false);
  }

  // Removes the pages and the Chromium profile made under the suite folder.
  static void TearDownTestSuite() { fs::remove_all(folder); }

  // Runs before each test, so every test, including the one reading ownObjectResults, fails with
  // the harness's own failure text when the main page broke.
  void SetUp() override {
    ASSERT_TRUE(results.is_object()) << "the harness wrote no results";
    ASSERT_FALSE(results.contains("failure")) << results["failure"];
  }

  static inline fs::path folder;
  static inline json results;
  static inline json ownObjectResults;
};

// The page's own object keeps its member `own`, and the bridge scripts add `invoke` to it.
TEST_F(PageScriptsInChromium, APagesOwnBridgeObjectIsKept) {
  EXPECT_EQ(ownObjectResults, (json{{"own", 1}, {"invoke", "function"}}));
}

TEST_F(PageScriptsInChromium, PageVisibleValuesAreFixed) {
  EXPECT_EQ(results["isShellAfterWrite"], true);
  EXPECT_EQ(results["isShellDeleted"], false);
  EXPECT_EQ(results["labels"], json({"main", "main"}));
  EXPECT_EQ(results["pattern"], "brownfield");
  EXPECT_EQ(results["patternFrozen"], true);
  EXPECT_EQ(results["convertFileSrc"], "http://ipc.localhost/a%20b");
  EXPECT_EQ(results["pathPlugin"], json({"\\", ";"}));
  EXPECT_EQ(results["keyInSource"], false);
  // Every member is defined not enumerable.
  EXPECT_EQ(results["enumerable"], json({"plugins"}));
  EXPECT_EQ(results["unknownIdWarnings"], 1);
}

TEST_F(PageScriptsInChromium, CallsGoOverTheProtocolWithTheirHeadersAndBodies) {
  EXPECT_EQ(results["version"], "1.0.1");
  const json& first = results["firstRequest"];
  // The command name is percent-encoded into the path of the ipc address and sent as a POST with a
  // JSON body.
  EXPECT_EQ(first["url"], "http://ipc.localhost/plugin%3Aapp%7Cversion");
  EXPECT_EQ(first["method"], "POST");
  EXPECT_EQ(first["contentType"], "application/json");
  EXPECT_EQ(first["callback"], true);
  EXPECT_EQ(first["keyIsExpected"], true);
  EXPECT_EQ(first["body"], "{}");
  EXPECT_EQ(results["formError"], "rejected: missing Origin header");
  EXPECT_EQ(results["parameterReadAs"], "ArrayBuffer");
  EXPECT_EQ(results["bytesContentType"], "application/octet-stream");
  EXPECT_EQ(results["objectBody"], "{\"data\":[3,4],\"map\":{\"k\":1}}");
  EXPECT_EQ(results["optionHeaders"], json({"yes", true}));
}

// After the protocol request fails, that call and later ones go by the message channel with
// customProtocolIpcBlocked set, and only one fetch is made after the failure.
TEST_F(PageScriptsInChromium, AFailedRequestMovesTheDocumentToTheMessageChannel) {
  EXPECT_EQ(results["afterFailure"], "by channel plugin:window|title");
  EXPECT_EQ(results["failureWarnings"],
            json({"IPC custom protocol failed, Shell will now use the postMessage interface instead"}));
  EXPECT_EQ(results["secondCall"], "by channel plugin:app|name");
  EXPECT_EQ(results["fetchesAfterFailure"], 1);
  const json& message = results["postedMessage"];
  EXPECT_EQ(message["cmd"], "plugin:window|title");
  EXPECT_EQ(message["payload"], json({9}));
  EXPECT_EQ(message["options"], (json{{"customProtocolIpcBlocked", true}}));
  EXPECT_EQ(message["keyIsExpected"], true);
  EXPECT_EQ(message["keys"],
            json({"cmd", "callback", "error", "options", "payload", "__SHELL_INVOKE_KEY__"}));
  // Settled calls leave no callbacks behind.
  EXPECT_EQ(results["callbacksLeft"], 0);
}

// The two drag commands are sent in this order.
TEST_F(PageScriptsInChromium, DragRegionsAndEventsReachTheShell) {
  EXPECT_EQ(results["dragCommands"],
            json({"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"}));
  EXPECT_EQ(results["delivered"], (json{{"event", "ledger:saved"}, {"payload", {{"id", 1}}}, {"id", 5}}));
  EXPECT_EQ(results["listenerCallbackRemoved"], true);
}

TEST_F(PageScriptsInChromium, AnEventPayloadReachesListenersWithEveryKey) {
  // Written as an object literal, the key "__proto__" would set the payload's prototype instead.
  EXPECT_EQ(results["shellDeliveredKeys"], json({"__proto__", "kept"}));
  EXPECT_EQ(results["shellDeliveredProto"], (json{{"polluted", true}}));
  EXPECT_EQ(results["shellDeliveredPlainObject"], true);
}

} // namespace
} // namespace palmora
