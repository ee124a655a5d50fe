// The engine against a real headless browser and local pages on 127.0.0.1.

#include "platform/chromium_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "engine_run.h"
#include "platform/browser_runtime.h"

namespace palmora {
namespace {

// Posts, from every document, whether the document-creation script ran before the page's own.
constexpr const char* kReportOrder =
    "<script>window.ipc.postMessage((window.__early === true ? 'early-first ' : 'page-first ') + "
    "location.href);</script>";

TEST(ChromiumEngine, DocumentScriptsRunFirstInEveryFrameAndMessagesNameTheirFrame) {
  std::string crossSite;
  TestServer server([&](const TestRequest& request) {
    if (request.target == "/")
      return htmlPage(std::string(kReportOrder) + "<iframe src=\"/frame\"></iframe><iframe src=\"" +
                      crossSite +
                      "\"></iframe><script>window.chrome.webview.postMessage({ not: 'text' });"
                      "window.chrome.webview.postMessage(42);</script>");
    return htmlPage(kReportOrder);
  });
  // Another site on the same server: its frame runs in a process of its own.
  crossSite = "http://localhost:" + std::to_string(server.port()) + "/cross";
  EngineRun run;
  WebViewAttributes attributes = run.attributes(server.url("/"));
  attributes.pageScripts = {{"window.__early = true;", true}};
  bool executed = false;
  run.onMessage = [&](const std::string&, const std::string& text) {
    if (text.starts_with("early-first " + server.url("/")) && !executed) {
      executed = true;
      run.webView->executeScript("window.ipc.postMessage('executed ' + location.href)");
    }
  };
  ASSERT_TRUE(run.run(std::move(attributes), [&] { return run.messages.size() >= 4; })) << run.attachError;

  std::map<std::string, std::string> bySource;
  for (const PostedMessage& message : run.messages)
    bySource[message.text] = message.sourceUrl;
  for (const std::string& url : {server.url("/"), server.url("/frame"), crossSite})
    EXPECT_EQ(bySource["early-first " + url], url) << url;
  EXPECT_EQ(bySource["executed " + server.url("/")], server.url("/"));
  EXPECT_EQ(run.messages.size(), 4u) << "messages that are not text are dropped";
}

// Tells the server whether the engine's scripts ran before the page's, then the client.
constexpr const char* kReportScripts =
    "<script>const seen = new Image(); seen.src = '/seen?' + (window.ipc ? 'scripts' : 'none');"
    "seen.onload = seen.onerror = () => { if (window.ipc) window.ipc.postMessage('ready'); };</script>";

std::vector<std::string> seenReports(const TestServer& server) {
  std::vector<std::string> seen;
  for (const TestRequest& request : server.requests()) {
    if (request.target.starts_with("/seen"))
      seen.push_back(request.target);
  }
  return seen;
}

// A page that opens with its scripts is not loaded again.
TEST(ChromiumEngine, AFirstPageThatCameWithItsScriptsIsNotLoadedAgain) {
  TestServer server([](const TestRequest& request) {
    return request.target.starts_with("/seen") ? htmlPage("") : htmlPage(kReportScripts);
  });
  EngineRun run;
  ASSERT_TRUE(run.run(run.attributes(server.url("/")), [&] { return run.receivedText("ready"); }))
      << run.attachError;
  // A reload would come right after the page's first messages. A busy machine may still have
  // had the page before its scripts, once.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<std::string> seen = seenReports(server);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "/seen?scripts"), 1) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), "/seen?scripts");
}

// A browser that gets the client's commands late: they reach it through a bash pipeline of the
// test's own, which reads them on descriptor 3 and may wait, until the page's first document
// has run, for the file `ran` in `folder`. The page reports whether it had the engine's scripts;
// `beforeDocument` runs before the server sends each document. The page's reports, once it has
// reached the client.
std::vector<std::string> reportsThroughLateCommands(const std::filesystem::path& folder,
                                                    const std::string& pipeline,
                                                    const std::function<void()>& beforeDocument = {}) {
  TestServer server([&](const TestRequest& request) {
    if (request.target.starts_with("/seen")) {
      std::ofstream{folder / "ran"};
      return htmlPage("");
    }
    if (beforeDocument)
      beforeDocument();
    return htmlPage(kReportScripts);
  });
  const std::optional<std::filesystem::path> program = passThroughBrowser(folder, pipeline);
  EXPECT_TRUE(program.has_value());
  if (!program)
    return {};
  EngineRun run;
  ChromiumOptions options = headlessEngine();
  options.program = program->string();
  run.engine = std::make_unique<ChromiumEngine>(run.loop, options);
  EXPECT_TRUE(run.run(run.attributes(server.url("/")), [&] { return run.receivedText("ready"); }))
      << run.attachError << " seen: " << ::testing::PrintToString(seenReports(server));
  run.webView.reset();
  run.engine.reset();
  return seenReports(server);
}

// Waits, in a pipeline, for the page's first document to have run.
std::string waitUntilRan(const std::filesystem::path& folder) {
  return "for i in {1..600}; do [ -e " + (folder / "ran").string() + " ] && break; sleep 0.05; done";
}

// The browser opens a page of the web with its window, before it has read a command. A browser
// that reads its commands late has the page before its scripts: the page is loaded again, with them.
TEST(ChromiumEngine, AFirstPageThatCameBeforeItsScriptsIsLoadedAgainWithThem) {
  const std::filesystem::path folder = testing::makeTempDirectory("palmora-late-commands");
  // The commands reach the browser only once its first document has run.
  EXPECT_EQ(reportsThroughLateCommands(folder, waitUntilRan(folder) + "; exec cat <&3"),
            (std::vector<std::string>{"/seen?none", "/seen?scripts"}));
  std::filesystem::remove_all(folder);
}

// The browser reads the commands that set up the page's documents one by one while it loads the
// page: a document that came between two of them has only some of the scripts, and is loaded
// again with all of them.
TEST(ChromiumEngine, AFirstPageThatCameBetweenItsScriptsIsLoadedAgainWithAll) {
  const std::filesystem::path folder = testing::makeTempDirectory("palmora-split-commands");
  const std::filesystem::path guardSent = folder / "guard-sent";
  // The commands are each ended by a NUL: after the one that adds the engine's own world, the
  // rest wait until the first document has run.
  const std::string pipeline = "while IFS= read -r -d '' command <&3; do printf '%s\\0' \"$command\"; "
                               "if [[ ! -e " + guardSent.string() +
                               " && $command == *'\"worldName\":\"palmora-engine\"'* ]]; then touch " +
                               guardSent.string() + "; " + waitUntilRan(folder) + "; fi; done";
  // The first document comes once the browser has the engine's first script.
  auto afterTheGuard = [&] {
    for (int i = 0; i < 600 && !std::filesystem::exists(guardSent); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  EXPECT_EQ(reportsThroughLateCommands(folder, pipeline, afterTheGuard),
            (std::vector<std::string>{"/seen?none", "/seen?scripts"}));
  EXPECT_TRUE(std::filesystem::exists(guardSent));
  std::filesystem::remove_all(folder);
}

TEST(ChromiumEngine, ProtocolRequestsReachTheirHandlerWithBinaryBodiesIntact) {
  TestServer server([&](const TestRequest&) {
    return htmlPage(R"(<script>
      const bytes = new Uint8Array(512);
      for (let i = 0; i < bytes.length; ++i) bytes[i] = i % 256;
      fetch('http://ipc.localhost/call?x=1', { method: 'POST', body: bytes,
                                               headers: { 'Content-Type': 'application/octet-stream' } })
        .then(r => r.text().then(t => window.ipc.postMessage('answer ' + r.status + ' ' + t + ' ' +
                                                              r.headers.get('X-Kept') + ' ' + r.headers.get('X-Dropped'))))
        .catch(e => window.ipc.postMessage('failed ' + e));
    </script>)");
  });
  EngineRun run;
  WebViewAttributes attributes = run.attributes(server.url("/"));
  std::vector<WebRequest> seen;
  attributes.protocols.push_back({"ipc", [&](WebRequest request, WebResponder responder) {
                                    seen.push_back(request);
                                    WebResponse response;
                                    response.headers = {
                                        {"Access-Control-Allow-Origin", "*"},
                                        {"Access-Control-Allow-Headers", "*"},
                                        {"Access-Control-Allow-Methods", "*"},
                                        {"Access-Control-Expose-Headers", "X-Kept, X-Dropped"},
                                        {"X-Kept", "kept\tvalue"},
                                        {"X-Dropped", "line\nfeed"}};
                                    if (request.method == "POST")
                                      response.body = {'o', 'k'};
                                    // Answered from another thread, as the shell's handlers do.
                                    std::thread([responder, response] { responder(response); }).detach();
                                  }});
  ASSERT_TRUE(run.run(std::move(attributes), [&] { return !run.messages.empty(); })) << run.attachError;

  EXPECT_EQ(run.messages.at(0).text, "answer 200 ok kept\tvalue null");
  const WebRequest* post = nullptr;
  for (const WebRequest& request : seen) {
    if (request.method == "POST")
      post = &request;
  }
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->uri, "ipc://localhost/call?x=1");
  std::vector<std::uint8_t> expected(512);
  for (std::size_t i = 0; i < expected.size(); ++i)
    expected[i] = static_cast<std::uint8_t>(i % 256);
  EXPECT_EQ(post->body, expected);
  bool preflighted = false;
  for (const WebRequest& request : seen) {
    for (const HttpHeader& header : request.headers)
      preflighted = preflighted || (request.method == "OPTIONS" &&
                                    header.name == "Access-Control-Request-Method" && header.value == "POST");
  }
  EXPECT_TRUE(preflighted) << "the preflight reaches the handler too";
  bool typed = false;
  for (const HttpHeader& header : post->headers)
    typed = typed || (header.name == "Content-Type" && header.value == "application/octet-stream");
  EXPECT_TRUE(typed);
}

TEST(ChromiumEngine, PopupsAreClosedBeforeTheyLoadAndRefusedNavigationsNeverStart) {
  TestServer server([&](const TestRequest& request) {
    if (request.target == "/")
      return htmlPage(R"(<script>
        const popup = window.open('/popup', '_blank');
        const started = Date.now();
        const check = setInterval(() => {
          if (!popup || popup.closed) {
            clearInterval(check);
            window.ipc.postMessage('popup gone');
            setTimeout(() => { location.href = '/refused'; }, 50);
            setTimeout(() => window.ipc.postMessage('still here'), 1500);
          }
        }, 20);
      </script>)");
    return htmlPage("<p>should not load</p>");
  });
  EngineRun run;
  // The pop-up blocker would stop the page's pop-up before the engine sees it.
  WebViewAttributes attributes = run.attributes(server.url("/"));
  attributes.additionalBrowserArgs = "--disable-popup-blocking";
  std::vector<std::string> offered;
  attributes.navigationCheck = [&](const std::string& url) {
    offered.push_back(url);
    return url.find("/refused") == std::string::npos;
  };
  ASSERT_TRUE(run.run(std::move(attributes), [&] { return run.receivedText("still here"); }))
      << run.attachError;

  for (const TestRequest& request : server.requests()) {
    EXPECT_NE(request.target, "/popup");
    EXPECT_NE(request.target, "/refused");
  }
  EXPECT_EQ(offered.front(), server.url("/"));
  EXPECT_EQ(offered.back(), server.url("/refused"));
}

// Returns how many pixels of the window's height are not page: an app window has no tab strip,
// address bar or toolbar.
int expectExactInnerSize(EngineRun& run) {
  TestServer server([&](const TestRequest&) {
    // The outer size reads 0 until the window is on screen.
    return htmlPage("<script>(function report() { if (outerHeight === 0) return setTimeout(report, 20);"
                    " window.ipc.postMessage(innerWidth + 'x' + innerHeight + ' ' +"
                    " (outerHeight - innerHeight)); })()</script>");
  });
  bool ran = run.run(
      run.attributes(server.url("/")), [&] { return !run.messages.empty(); }, std::chrono::seconds(60), 1280,
      820);
  EXPECT_TRUE(ran) << run.attachError;
  if (!ran)
    return -1;
  const std::string& text = run.messages.at(0).text;
  const std::size_t space = text.find(' ');
  EXPECT_EQ(text.substr(0, space), "1280x820");
  return space == std::string::npos ? -1 : std::stoi(text.substr(space + 1));
}

TEST(ChromiumEngine, TheWindowsInnerSizeIsExactHeadless) {
  EngineRun run;
  expectExactInnerSize(run);
}

TEST(ChromiumEngine, TheWindowsInnerSizeIsExactOnADisplay) {
  VirtualDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << "no X server could be started";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  EngineRun run;
  ChromiumOptions headed;
  headed.headless = false;
  run.engine = std::make_unique<ChromiumEngine>(run.loop, headed);
  // The browser's window is the client area of the client's own window: the engine draws
  // nothing of its own around the page (no tab strip, toolbar or warning bar).
  EXPECT_EQ(expectExactInnerSize(run), 0) << "the page does not get the whole client area";
  run.engine.reset();
  ::unsetenv("DISPLAY");
}

TEST(ChromiumEngine, AReleasedWindowEndsItsBrowserAndIsReportedDestroyed) {
  TestServer server(
      [&](const TestRequest&) { return htmlPage("<script>window.ipc.postMessage('up')</script>"); });
  EngineRun run;
  std::vector<WindowEvent> events;
  run.engine->setEventSink([&](const WindowEvent& event) { events.push_back(event); });
  run.onMessage = [&](const std::string&, const std::string&) { run.engine->releaseWindow(run.window); };
  ASSERT_TRUE(run.run(run.attributes(server.url("/")), [&] { return !events.empty(); })) << run.attachError;
  EXPECT_EQ(events.at(0).window, run.window);
  EXPECT_EQ(events.at(0).kind, WindowEventKind::Destroyed);
}

// A browser that ended on its own is no longer the window's: a later end of the client, which
// signals the windows' browsers, must not reach another process that took its number.
TEST(ChromiumEngine, ABrowserThatEndedUnexpectedlyIsNoLongerTheWindows) {
  TestServer server(
      [&](const TestRequest&) { return htmlPage("<script>window.ipc.postMessage('up')</script>"); });
  EngineRun run;
  pid_t killed = -1;
  run.onMessage = [&](const std::string&, const std::string&) {
    killed = run.engine->browserProcess(run.window);
    ::kill(killed, SIGKILL);
  };
  ASSERT_TRUE(run.run(run.attributes(server.url("/")),
                      [&] { return killed > 0 && run.engine->browserProcess(run.window) == -1; },
                      std::chrono::seconds(30)))
      << run.attachError << " the window's browser is still " << run.engine->browserProcess(run.window)
      << " after " << killed << " was killed";
}

TEST(ChromiumEngine, ASecondBrowserOnADataFolderInUseFailsSayingSo) {
  TestServer server(
      [&](const TestRequest&) { return htmlPage("<script>window.ipc.postMessage('up')</script>"); });
  EngineRun run;
  std::optional<std::string> second;
  run.onMessage = [&](const std::string&, const std::string&) {
    if (second)
      return;
    // Another client on the same data folder.
    ChromiumEngine other(run.loop, headlessEngine());
    NativeWindowId window = *other.createWindow(MainWindowSettings{}, std::nullopt);
    Result<std::shared_ptr<WebView>> attached = other.attachWebView(window, run.attributes(server.url("/")));
    second = attached ? "started" : attached.error().message;
  };
  ASSERT_TRUE(run.run(run.attributes(server.url("/")), [&] { return second.has_value(); }))
      << run.attachError;
  EXPECT_EQ(*second, "WebView2 error: the data folder " + run.dataFolder().string() +
                         " is in use by another running client (process " +
                         std::to_string(run.engine->browserProcess(run.window)) + ")");
}

// The engine's error for a web view whose data folder `folder` is, in a headless browser.
std::string attachErrorFor(const std::filesystem::path& folder, ChromiumOptions options = headlessEngine()) {
  EventLoop loop;
  ChromiumEngine engine(loop, options);
  NativeWindowId window = *engine.createWindow(MainWindowSettings{}, std::nullopt);
  WebViewAttributes attributes;
  attributes.url = "about:blank";
  attributes.dataFolder = folder.string();
  Result<std::shared_ptr<WebView>> attached = engine.attachWebView(window, std::move(attributes));
  return attached ? "started" : attached.error().message;
}

TEST(ChromiumEngine, AReadOnlyDataFolderFailsSayingSo) {
  const std::filesystem::path folder = testing::makeTempDirectory("palmora-read-only");
  ::chmod(folder.c_str(), 0555);
  std::string error;
  if (::geteuid() != 0) {
    error = attachErrorFor(folder);
  } else {
    // Root writes anywhere: the engine runs as nobody for this, in a process of its own.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(1);
      std::string text = attachErrorFor(folder);
      (void)!::write(report[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(report[1]);
    char chunk[512];
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
      error.append(chunk, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ::chmod(folder.c_str(), 0755);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(error,
            "WebView2 error: the data folder " + folder.string() + " cannot be written: Permission denied");
}

TEST(ChromiumEngine, ABrowserThatEndsAtStartIsNamedByHowItEnded) {
  const std::filesystem::path folder = testing::makeTempDirectory("palmora-ending");
  struct Case {
    std::string script;
    std::string error;
  };
  const std::filesystem::path program = folder / "browser";
  const Case cases[] = {
      {"echo '[7:7:0101/000000.1:FATAL:a.cc:9] Check failed: gpu' >&2; kill -SEGV $$",
       "the browser crashed at start (signal 11, Segmentation fault): Check failed: gpu"},
      {"kill -KILL $$", "the browser was killed at start (signal 9, Killed)"},
      {"echo 'no display here' >&2; exit 3", "the browser ended at start with exit code 3: no display here"},
  };
  for (const Case& c : cases) {
    { std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n"; }
    ::chmod(program.c_str(), 0755);
    ChromiumOptions options = headlessEngine();
    options.program = program.string();
    EXPECT_EQ(attachErrorFor(folder / "data", options), "WebView2 error: " + c.error) << c.script;
  }
  // A program that cannot be run at all.
  { std::ofstream(program) << "#!/nonexistent/shell\n"; }
  ChromiumOptions options = headlessEngine();
  options.program = program.string();
  EXPECT_EQ(attachErrorFor(folder / "data", options),
            "WebView2 error: the browser ended at start with exit code 127: cannot run " + program.string() +
                ": No such file or directory");
  std::filesystem::remove_all(folder);
}

TEST(ChromiumEngine, AMissingBrowserIsFoundOutByTheProbeAndToldOnStandardError) {
  EventLoop loop;
  ChromiumOptions options;
  options.program = "/nonexistent/chromium";
  ChromiumEngine missing(loop, options);
  EXPECT_FALSE(missing.runtimeFound());
  ChromiumEngine installed(loop);
  EXPECT_TRUE(installed.runtimeFound());

  ::testing::internal::CaptureStderr();
  missing.showMissingRuntimeDialog();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error\nCould not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
            "https://developer.microsoft.com/en-us/microsoft-edge/webview2/\n\nYou may have it installed on "
            "another "
            "user account, but it is not available for this one.\n");
}

} // namespace
} // namespace palmora
