/*
 * Tests the shell's run loop: the ready turn that creates the windows and runs the setup hook, how
 * close requests, window destruction and exit requests end or keep the loop going, clean-up before
 * exit, and the paths that end the whole process. Each test builds a TestShell and posts closures
 * onto its EventLoop before calling run(), so they execute inside the loop after the ready turn
 * has created the windows. A post made from inside a posted closure runs in a later turn, which is
 * how tests wait for a close to be handled. run() returns the code given to requestExit, or 0 when
 * the window table empties.
 */
#include "shell/run_loop.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_shell.h"

namespace palmora {
namespace {

// Looks up the fake layer's native id for a label; a missing label records a non-fatal failure
// naming it and yields 0 instead of aborting the test.
NativeWindowId windowOf(TestShell& test, const std::string& label) {
  std::optional<NativeWindowId> id = test.layer.windowLabelled(label);
  EXPECT_TRUE(id.has_value()) << label;
  return id.value_or(0);
}

TEST(ReadyTurn, CreatesTheWindowThenRunsTheSetupHookOnce) {
  int hookRuns = 0;
  bool windowExistedForHook = false;
  // The hook captures self by reference and only runs inside run(), by which time it has been
  // assigned below.
  TestShell* self = nullptr;
  TestShell test(compiledDefinition(), [&](ShellHandle& shell) -> Result<void> {
    ++hookRuns;
    // Checking both the fake layer and the shell's window table proves the window was created and
    // registered before the hook ran.
    windowExistedForHook =
        self->layer.windowLabelled("main").has_value() && shell.state().windows.idOf("main").has_value();
    shell.requestExit(5);
    return {};
  });
  self = &test;
  // Building the shell alone does not run the ready turn; only run() does.
  EXPECT_FALSE(test.app->setupRan());
  EXPECT_EQ(test.app->run(), 5);
  EXPECT_TRUE(test.app->setupRan());
  EXPECT_EQ(hookRuns, 1);
  EXPECT_TRUE(windowExistedForHook);
  EXPECT_EQ(test.layer.windows().size(), 1u);
}

// With no page listener the close goes through: the window is released, the table empties and the
// loop ends with 0.
TEST(CloseRequest, WithoutPageListenerDestroysTheWindowAndEndsTheLoopWithZero) {
  TestShell test;
  test.loop.post([&] { test.layer.requestClose(windowOf(test, "main")); });
  EXPECT_EQ(test.app->run(), 0);
  // The fake layer keeps the entry after release and only flags it, so begin() still finds it.
  EXPECT_TRUE(test.layer.windows().begin()->second.released);
  EXPECT_TRUE(test.shell().state().windows.empty());
}

TEST(CloseRequest, PageListenerKeepsTheWindowOpenAndReceivesTheEvent) {
  // As a window or as a web-view window.
  for (EventTargetKind kind : {EventTargetKind::Window, EventTargetKind::WebviewWindow}) {
    TestShell test;
    // The returned listener id must appear in the script delivered to the page.
    std::uint32_t listener =
        test.shell().state().listeners.listen("main", "shell://close-requested", {kind, "main"}, 77);
    test.loop.post([&] {
      test.layer.requestClose(windowOf(test, "main"));
      // Runs after the close request has been handled.
      test.loop.post([&] { test.shell().requestExit(3); });
    });
    // Exit code 3 can only come from the nested post, so the loop outlived the handled close.
    EXPECT_EQ(test.app->run(), 3);
    EXPECT_FALSE(test.layer.windows().begin()->second.released);
    ASSERT_EQ(test.pageScripts().size(), 1u);
    auto [webview, script] = test.pageScripts()[0];
    EXPECT_EQ(webview, "main");
    // The delivered script carries the event name as JSON and the listener ids as a bracketed
    // list.
    EXPECT_NE(script.find("\"event\":\"shell://close-requested\""), std::string::npos);
    EXPECT_NE(script.find("[" + std::to_string(listener) + "]"), std::string::npos);
  }
}

// Only a Window or WebviewWindow target naming "main" for close-requested keeps the window;
// another label, another event, AnyLabel, Webview and Any targets do not, so run() returns 0.
TEST(CloseRequest, ListenerForAnotherWindowKindOrEventDoesNotPrevent) {
  TestShell test;
  test.shell().state().listeners.listen("main", "shell://close-requested", {EventTargetKind::Window, "other"},
                                        1);
  test.shell().state().listeners.listen("main", "shell://destroyed", {EventTargetKind::Window, "main"}, 2);
  // Listeners for the label without naming it as a window hear the event but keep nothing open.
  test.shell().state().listeners.listen("main", "shell://close-requested",
                                        {EventTargetKind::AnyLabel, "main"}, 3);
  test.shell().state().listeners.listen("main", "shell://close-requested", {EventTargetKind::Webview, "main"},
                                        4);
  test.shell().state().listeners.listen("main", "shell://close-requested", {EventTargetKind::Any, ""}, 5);
  test.loop.post([&] { test.layer.requestClose(windowOf(test, "main")); });
  EXPECT_EQ(test.app->run(), 0);
  // The destroyed event reached the page that listens for it.
  bool destroyedDelivered = false;
  // Every script is scanned instead of a fixed index, since listeners of the close request may
  // also have been sent scripts.
  for (const auto& [webview, script] : test.pageScripts()) {
    destroyedDelivered |= script.find("shell://destroyed") != std::string::npos;
  }
  EXPECT_TRUE(destroyedDelivered);
}

// The two empty nested posts push the check to later turns, after the destruction of "second" was
// handled; the exit code must still be unset and "main" still in the table, and only closing
// "main" ends the loop with 0.
TEST(WindowDestroyed, ExitIsRequestedOnlyWhenTheTableEmpties) {
  TestShell test(definitionWithWindows({"main", "second"}));
  bool loopOutlivedFirstClose = false;
  test.loop.post([&] {
    test.layer.requestClose(windowOf(test, "second"));
    test.loop.post([&] {
      test.loop.post([&] {
        loopOutlivedFirstClose =
            !test.loop.exitCode() && test.shell().state().windows.idOf("main").has_value();
        test.layer.requestClose(windowOf(test, "main"));
      });
    });
  });
  EXPECT_EQ(test.app->run(), 0);
  EXPECT_TRUE(loopOutlivedFirstClose);
}

// Ids absent from the table make both handlers return without requesting exit, checked right away
// in the same turn; requestExit(4) then ends the loop.
TEST(WindowDestroyed, UnknownWindowRaisesNoExitRequest) {
  TestShell test;
  test.loop.post([&] {
    test.app->onWindowDestroyed(9999);
    test.app->handleCloseRequest(9999);
    EXPECT_FALSE(test.loop.exitCode().has_value());
    test.shell().requestExit(4);
  });
  EXPECT_EQ(test.app->run(), 4);
}

// A plug-in that only watches the loop's events.
class LoopHook final : public Plugin {
public:
  using Hook = std::function<void(ShellHandle&, const LoopEvent&)>;
  explicit LoopHook(Hook hook) : hook_(std::move(hook)) {}
  std::string_view name() const override { return "loop-hook"; }
  // Never claims a command call, so routing passes over this plug-in.
  bool route(const CommandCall&, const CommandReply&) override { return false; }
  // Every loop event is forwarded to the hook unchanged.
  void onLoopEvent(ShellHandle& shell, const LoopEvent& event) override { hook_(shell, event); }

private:
  Hook hook_;
};

// The prevent callback is copied at the close request and called at destruction; the close has
// already happened, so run() still returns 0 and the late call must not crash.
TEST(CloseRequest, APreventAnswerGivenAfterTheTurnChangesNothing) {
  // The hook keeps the close request's prevent answer and gives it only once the window is gone.
  std::function<void()> kept;
  bool calledLate = false;
  auto hook = std::make_shared<LoopHook>([&](ShellHandle&, const LoopEvent& event) {
    if (event.kind == LoopEvent::Kind::CloseRequested)
      kept = event.prevent;
    if (event.kind == LoopEvent::Kind::Destroyed && kept) {
      kept(); // too late to count, and must touch nothing that is gone
      calledLate = true;
    }
  });
  TestShell test(compiledDefinition(), {}, {hook});
  test.loop.post([&] { test.layer.requestClose(windowOf(test, "main")); });
  EXPECT_EQ(test.app->run(), 0);
  EXPECT_TRUE(calledLate);
}

// The hook prevents the first exit request, raised when the last window is destroyed, then asks
// for exit 9 itself; the prevented flag lets any later exit request through, so run() returns 9
// instead of 0.
TEST(ExitRequest, APreventAnswerKeepsTheLoopRunningWithoutWindows) {
  bool prevented = false;
  auto hook = std::make_shared<LoopHook>([&](ShellHandle& shell, const LoopEvent& event) {
    if (event.kind != LoopEvent::Kind::ExitRequested || prevented)
      return;
    prevented = true;
    event.prevent();
    shell.requestExit(9);
  });
  TestShell test(compiledDefinition(), {}, {hook});
  test.loop.post([&] { test.layer.requestClose(windowOf(test, "main")); });
  EXPECT_EQ(test.app->run(), 9);
  EXPECT_TRUE(prevented);
}

// Resources are held at three levels: the app, the webview and the window; a use_count of 1
// afterwards means the tables dropped their shared_ptr copies. Windows end hidden, not released.
TEST(ExitEvent, CleanUpEmptiesResourceTablesAndHidesWindows) {
  TestShell test;
  auto appResource = std::make_shared<int>(1);
  auto windowResource = std::make_shared<int>(2);
  test.shell().state().resources.add(appResource);
  test.shell().state().webviews.resourcesOf("main")->add(std::make_shared<int>(3));
  test.loop.post([&] {
    // The window entry exists only after the ready turn, so its resource is added inside a posted
    // closure.
    test.shell().state().windows.find(windowOf(test, "main"))->resources->add(windowResource);
    test.shell().requestExit(0);
  });
  EXPECT_EQ(test.app->run(), 0);
  EXPECT_EQ(appResource.use_count(), 1);
  EXPECT_EQ(windowResource.use_count(), 1);
  EXPECT_EQ(test.shell().state().webviews.resourcesOf("main")->size(), 0u);
  EXPECT_TRUE(test.layer.windows().begin()->second.hidden);
  EXPECT_FALSE(test.layer.windows().begin()->second.released); // nothing is closed
}

// Clean-up called off the loop thread does not hide the window at once but posts the hiding; the
// check, posted after the join, runs after that task.
TEST(ExitEvent, CleanUpFromAnotherThreadPostsTheHiding) {
  TestShell test;
  test.loop.post([&] {
    std::thread([&] { test.shell().cleanupBeforeExit(); }).join();
    EXPECT_FALSE(test.layer.windows().begin()->second.hidden);
    test.loop.post([&] {
      EXPECT_TRUE(test.layer.windows().begin()->second.hidden);
      test.shell().requestExit(0);
    });
  });
  EXPECT_EQ(test.app->run(), 0);
}

// runShell ends the process itself; the hook releases the only window, its destruction empties the
// table, and the child must exit with 0.
TEST(RunShellDeathTest, ProcessExitsWithZeroWhenTheLastWindowIsDestroyed) {
  EXPECT_EXIT(
      {
        TestShell test(compiledDefinition(), [](ShellHandle& shell) -> Result<void> {
          auto id = shell.state().windows.idOf("main");
          shell.state().windowLayer.releaseWindow(*id);
          return {};
        });
        runShell(*test.app);
      },
      testing::ExitedWithCode(0), "");
}

// Both a setup hook error and a failed window creation abort with the "Failed to setup app: "
// prefix; only hook errors add the setup hook phrase before their text.
TEST(ReadyTurnDeathTest, FailuresEndTheProcessWithTheSetupText) {
  EXPECT_DEATH(
      {
        TestShell test(compiledDefinition(),
                       [](ShellHandle&) -> Result<void> { return makeError("no network"); });
        (void)test.app->run();
      },
      "Failed to setup app: error encountered during setup hook: no network\n");
  EXPECT_DEATH(
      {
        TestShell test;
        test.layer.failNextCreation(makeError("WebView2 runtime missing"));
        (void)test.app->run();
      },
      "Failed to setup app: WebView2 runtime missing\n");
}

} // namespace
} // namespace palmora
