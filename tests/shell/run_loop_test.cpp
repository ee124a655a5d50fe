#include "shell/run_loop.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_shell.h"

namespace palmora {
namespace {

NativeWindowId windowOf(TestShell& test, const std::string& label) {
  std::optional<NativeWindowId> id = test.layer.windowLabelled(label);
  EXPECT_TRUE(id.has_value()) << label;
  return id.value_or(0);
}

TEST(ReadyTurn, CreatesTheWindowThenRunsTheSetupHookOnce) {
  int hookRuns = 0;
  bool windowExistedForHook = false;
  TestShell* self = nullptr;
  TestShell test(compiledDefinition(), [&](ShellHandle& shell) -> Result<void> {
    ++hookRuns;
    windowExistedForHook =
        self->layer.windowLabelled("main").has_value() && shell.state().windows.idOf("main").has_value();
    shell.requestExit(5);
    return {};
  });
  self = &test;
  EXPECT_FALSE(test.app->setupRan());
  EXPECT_EQ(test.app->run(), 5);
  EXPECT_TRUE(test.app->setupRan());
  EXPECT_EQ(hookRuns, 1);
  EXPECT_TRUE(windowExistedForHook);
  EXPECT_EQ(test.layer.windows().size(), 1u);
}

TEST(CloseRequest, WithoutPageListenerDestroysTheWindowAndEndsTheLoopWithZero) {
  TestShell test;
  test.loop.post([&] { test.layer.requestClose(windowOf(test, "main")); });
  EXPECT_EQ(test.app->run(), 0);
  EXPECT_TRUE(test.layer.windows().begin()->second.released);
  EXPECT_TRUE(test.shell().state().windows.empty());
}

TEST(CloseRequest, PageListenerKeepsTheWindowOpenAndReceivesTheEvent) {
  TestShell test;
  EventTarget target{EventTargetKind::Window, "main"};
  std::uint32_t listener =
      test.shell().state().listeners.listen("main", "shell://close-requested", target, 77);
  test.loop.post([&] {
    test.layer.requestClose(windowOf(test, "main"));
    // Runs after the close request has been handled.
    test.loop.post([&] { test.shell().requestExit(3); });
  });
  EXPECT_EQ(test.app->run(), 3);
  EXPECT_FALSE(test.layer.windows().begin()->second.released);
  ASSERT_EQ(test.pageScripts().size(), 1u);
  auto [webview, script] = test.pageScripts()[0];
  EXPECT_EQ(webview, "main");
  EXPECT_NE(script.find("\"event\":\"shell://close-requested\""), std::string::npos);
  EXPECT_NE(script.find("[" + std::to_string(listener) + "]"), std::string::npos);
}

TEST(CloseRequest, ListenerForAnotherWindowOrEventDoesNotPrevent) {
  TestShell test;
  test.shell().state().listeners.listen("main", "shell://close-requested", {EventTargetKind::Window, "other"},
                                        1);
  test.shell().state().listeners.listen("main", "shell://destroyed", {EventTargetKind::Window, "main"}, 2);
  test.loop.post([&] { test.layer.requestClose(windowOf(test, "main")); });
  EXPECT_EQ(test.app->run(), 0);
  // The destroyed event reached the page that listens for it.
  bool destroyedDelivered = false;
  for (const auto& [webview, script] : test.pageScripts()) {
    destroyedDelivered |= script.find("shell://destroyed") != std::string::npos;
  }
  EXPECT_TRUE(destroyedDelivered);
}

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

// Keeps the loop running at the first exit request.
class ExitPreventer final : public Plugin {
public:
  std::string_view name() const override { return "exit-preventer"; }
  bool route(const CommandCall&, const CommandReply&) override { return false; }
  void onLoopEvent(ShellHandle& shell, const LoopEvent& event) override {
    if (event.kind != LoopEvent::Kind::ExitRequested || prevented)
      return;
    prevented = true;
    event.prevent();
    shell.requestExit(9);
  }
  bool prevented = false;
};

// Keeps the prevent answer of a close request and gives it only after the request was handled.
class LatePreventer final : public Plugin {
public:
  std::string_view name() const override { return "late-preventer"; }
  bool route(const CommandCall&, const CommandReply&) override { return false; }
  void onLoopEvent(ShellHandle&, const LoopEvent& event) override {
    if (event.kind == LoopEvent::Kind::CloseRequested)
      kept = event.prevent;
    if (event.kind == LoopEvent::Kind::Destroyed && kept) {
      kept(); // too late to count, and must touch nothing that is gone
      calledLate = true;
    }
  }
  std::function<void()> kept;
  bool calledLate = false;
};

TEST(CloseRequest, APreventAnswerGivenAfterTheTurnChangesNothing) {
  auto preventer = std::make_shared<LatePreventer>();
  TestShell test(compiledDefinition(), {}, {preventer});
  test.loop.post([&] { test.layer.requestClose(windowOf(test, "main")); });
  EXPECT_EQ(test.app->run(), 0);
  EXPECT_TRUE(preventer->calledLate);
}

TEST(ExitRequest, APreventAnswerKeepsTheLoopRunningWithoutWindows) {
  auto preventer = std::make_shared<ExitPreventer>();
  TestShell test(compiledDefinition(), {}, {preventer});
  test.loop.post([&] { test.layer.requestClose(windowOf(test, "main")); });
  EXPECT_EQ(test.app->run(), 9);
  EXPECT_TRUE(preventer->prevented);
}

TEST(ExitEvent, CleanUpEmptiesResourceTablesAndHidesWindows) {
  TestShell test;
  auto appResource = std::make_shared<int>(1);
  auto windowResource = std::make_shared<int>(2);
  test.shell().state().resources.add(appResource);
  test.shell().state().webviews.resourcesOf("main")->add(std::make_shared<int>(3));
  test.loop.post([&] {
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
