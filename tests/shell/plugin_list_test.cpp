/*
 * Tests PluginList: the order of plug-ins after a shell build, the shared state the build
 * registers, replacement by name and the run-once order of setup steps. Death tests check reserved
 * names, bad updater settings and building the loop off the main thread. RecordingPlugin logs each
 * setup call as "name:settings" into a vector the test owns and can be told to fail. The last
 * tests cover fixedRuntimeBrowserFolder and the WEBVIEW2_BROWSER_EXECUTABLE_FOLDER variable a
 * build sets from it.
 */
#include "shell/plugin_list.h"

#include <gtest/gtest.h>

#include <thread>

#include "shell/channel_data_queue.h"
#include "shell/command_sets/path_commands.h"
#include "shell/process_arguments.h"
#include "test_shell.h"
#include "update/update_settings.h"

namespace palmora {
namespace {

using Names = std::vector<std::string>;

// A plug-in that records its setup runs and can fail them.
class RecordingPlugin final : public Plugin {
public:
  // log is not owned; the vector it points to must outlive the plug-in.
  RecordingPlugin(std::string name, std::vector<std::string>* log, std::optional<std::string> failure = {})
      : name_(std::move(name)), log_(log), failure_(std::move(failure)) {}
  std::string_view name() const override { return name_; }
  // The call is logged before the failure check, so a failing run appears in the log too.
  Result<void> initialize(ShellHandle&, const nlohmann::json& settings) override {
    log_->push_back(name_ + ":" + settings.dump());
    if (failure_)
      return makeError(*failure_);
    return {};
  }
  // Never claims a command; these tests only exercise setup.
  bool route(const CommandCall&, const CommandReply&) override { return false; }

private:
  std::string name_;
  std::vector<std::string>* log_;
  std::optional<std::string> failure_;
};

// The channel plug-in comes last in the built list.
TEST(PluginList, HoldsThisOrderAfterTheBuild) {
  TestShell test;
  EXPECT_EQ(test.shell().state().plugins->names(),
            (Names{"updater", "path", "event", "window", "webview", "app", "resources", "image", "menu",
                   "__SHELL_CHANNEL__"}));
}

// The first process argument is the test binary's own path. The updater state is read from the
// compiled definition's settings: one https endpoint and no windows section.
TEST(PluginList, BuildRegistersSharedStateAndTheUpdaterState) {
  TestShell test;
  ShellHandle& shell = test.shell();
  std::shared_ptr<ProcessArguments> arguments = shell.tryState<ProcessArguments>();
  ASSERT_TRUE(arguments);
  ASSERT_FALSE(arguments->arguments.empty());
  EXPECT_NE(arguments->arguments[0].find("plugin_list_test"), std::string::npos);
  EXPECT_TRUE(shell.tryState<EmptyState>());
  EXPECT_TRUE(shell.tryState<ChannelDataQueue>());
  EXPECT_TRUE(shell.tryState<PathResolver>());
  std::shared_ptr<UpdaterState> updater = shell.tryState<UpdaterState>();
  ASSERT_TRUE(updater);
  ASSERT_EQ(updater->settings.endpoints.size(), 1u);
  EXPECT_EQ(updater->settings.endpoints[0].scheme(), "https");
  EXPECT_FALSE(updater->settings.windows.has_value());
  EXPECT_EQ(shell.state().invokeKey, "0123456789abcdefghij");
}

// Adding "a", "b", then another "a" leaves ["b", "a"]; findPlugin returns the later object and
// null for an unknown name.
TEST(PluginList, SameNameReplacesAndMovesToTheEnd) {
  std::vector<std::string> log;
  PluginList list;
  auto first = std::make_shared<RecordingPlugin>("a", &log);
  auto second = std::make_shared<RecordingPlugin>("a", &log);
  list.add(first);
  list.add(std::make_shared<RecordingPlugin>("b", &log));
  list.add(second);
  EXPECT_EQ(list.names(), (Names{"b", "a"}));
  EXPECT_EQ(list.findPlugin("a"), second);
  EXPECT_EQ(list.findPlugin("c"), nullptr);
}

// registerPlugin sets up "early" at once, and a falsy result means no failure. initializePlugins
// then runs "a" and stops at the failing "b", so "c" waits. Each plug-in receives its own settings
// from the lookup, null for every name but "b". display keeps the raw message, while diagnostic
// escapes its quotes and newline.
TEST(PluginList, SetupStepsRunOnceInOrderAndTheFirstFailureStops) {
  TestShell test;
  std::vector<std::string> log;
  PluginList list;
  PluginSettingsLookup settings = [](std::string_view name) {
    return name == "b" ? nlohmann::json{{"k", 1}} : nlohmann::json(nullptr);
  };
  ASSERT_FALSE(list.registerPlugin(test.shell(), std::make_shared<RecordingPlugin>("early", &log), settings));
  list.add(std::make_shared<RecordingPlugin>("a", &log));
  list.add(std::make_shared<RecordingPlugin>("b", &log, "bad \"value\"\n"));
  list.add(std::make_shared<RecordingPlugin>("c", &log));
  std::optional<PluginInitializationError> failure = list.initializePlugins(test.shell(), settings);
  ASSERT_TRUE(failure);
  EXPECT_EQ(log, (Names{"early:null", "a:null", "b:{\"k\":1}"}));
  EXPECT_EQ(failure->display(), "failed to initialize plugin `b`: bad \"value\"\n");
  EXPECT_EQ(failure->diagnostic(), R"(PluginInitialization("b", "bad \"value\"\n"))");
  // A second pass runs what has not run yet, and nothing twice.
  EXPECT_FALSE(list.initializePlugins(test.shell(), settings));
  EXPECT_EQ(log, (Names{"early:null", "a:null", "b:{\"k\":1}", "c:null"}));
}

// A plug-in whose setup fails during registration is not added to the list.
TEST(PluginList, FailedRegistrationLeavesThePluginOut) {
  TestShell test;
  std::vector<std::string> log;
  PluginList list;
  auto failure = list.registerPlugin(test.shell(), std::make_shared<RecordingPlugin>("x", &log, "no"),
                                     [](std::string_view) { return nlohmann::json(nullptr); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->toError().message, "failed to initialize plugin `x`: no");
  EXPECT_TRUE(list.names().empty());
}

// The reserved names match exactly, so "Core" with a capital is allowed.
TEST(PluginNames, CoreAndTheShellsNameAreReserved) {
  EXPECT_FALSE(checkPluginName("core").ok());
  EXPECT_FALSE(checkPluginName("shell").ok());
  EXPECT_TRUE(checkPluginName("updater").ok());
  EXPECT_TRUE(checkPluginName("Core").ok());
}

// A reserved name ends the process in addPlugin, before any shell is built.
TEST(PluginNamesDeathTest, AddingAReservedNameIsFatal) {
  std::vector<std::string> log;
  EXPECT_DEATH(
      ShellBuilder("0123456789abcdefghij").addPlugin(std::make_shared<RecordingPlugin>("core", &log)),
      "valid plugin: ");
}

// Settings without pubkey abort the build with the plug-in's name and the deserializer's text. In
// the expected pattern, each \\\\\" matches one backslash-quote as the message is escaped a second
// time.
TEST(ShellBuildDeathTest, InvalidUpdaterSettingsStopTheStartWithTheFailureText) {
  AppDefinition definition = compiledDefinition();
  definition.config.plugins["updater"] =
      nlohmann::ordered_json{{"endpoints", {"https://u.example/latest.json"}}};
  EXPECT_DEATH(
      TestShell test(std::move(definition)),
      "error while running shell application: PluginInitialization\\(\"updater\", \"Error deserializing "
      "'plugins.updater' within your Shell configuration: missing field `pubkey`\"\\)\n");
  // The updater reads the members in their written order.
  AppDefinition ordered = compiledDefinition();
  ordered.config.plugins["updater"] =
      nlohmann::ordered_json::parse(R"({"allowDowngrades": "x", "allow-downgrades": true, "pubkey": "k"})");
  EXPECT_DEATH(TestShell test(std::move(ordered)), "invalid type: string \\\\\"x\\\\\", expected a boolean");
  AppDefinition without = compiledDefinition();
  // With no plugins section the updater gets null settings, which is not a valid settings object.
  without.config.plugins.clear();
  EXPECT_DEATH(TestShell test(std::move(without)), "invalid type: null, expected struct UpdateSettings");
}

// Building a shell on a spare thread aborts the process.
TEST(ShellBuildDeathTest, TheLoopBelongsToTheMainThread) {
  EXPECT_DEATH(std::thread([] { TestShell test; }).join(),
               "the event loop must be created on the main thread");
}

// The folder is the given name placed beside the directory that holds the executable, so
// "/opt/palmora/palmora" with "webview2" gives "/opt/palmora/webview2". An empty executable path
// gives nothing, as does every other install mode.
TEST(FixedRuntime, OnlyThatModeNamesABrowserFolder) {
  EXPECT_EQ(fixedRuntimeBrowserFolder(FixedRuntime{"webview2"}, "/opt/palmora/palmora"),
            "/opt/palmora/webview2");
  EXPECT_EQ(fixedRuntimeBrowserFolder(FixedRuntime{"webview2"}, ""), std::nullopt);
  EXPECT_EQ(fixedRuntimeBrowserFolder(DownloadBootstrapper{true}, "/opt/palmora/palmora"), std::nullopt);
  EXPECT_EQ(fixedRuntimeBrowserFolder(SkipWebView2{}, "/opt/palmora/palmora"), std::nullopt);
}

// A build with a fixed runtime sets WEBVIEW2_BROWSER_EXECUTABLE_FOLDER to the runtime folder
// beside the test binary's directory. A build without one leaves it unset, and the test unsets it
// at the end so later tests start clean.
TEST(FixedRuntime, TheCompiledInModeLeavesTheEnvironmentAlone) {
  ::unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  TestShell test;
  EXPECT_EQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), nullptr);

  AppDefinition fixed = compiledDefinition();
  fixed.config.packaging.windows.webviewInstallMode = FixedRuntime{"runtime"};
  TestShell withFixed(std::move(fixed));
  const char* folder = std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(std::string(folder).ends_with("/tests/runtime")) << folder;
  ::unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
}

} // namespace
} // namespace palmora
