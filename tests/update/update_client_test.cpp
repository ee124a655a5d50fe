/*
 * Checks how makeUpdateClient builds an UpdateClient from an UpdaterState, package information,
 * process arguments, a before-exit hook and a result holding the executable path. It also checks
 * how buildUpdateClient does the same from a running TestShell. The helpers stateWith and make fix
 * every input except the state and the executable, so each test varies only the field it studies.
 * The tests cover defaults, how versionRule is chosen, values registered on the state, the order
 * in which failures are reported, and which thread the window-hiding hooks act on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_command_line.h"
#include "tests/shell/test_shell.h"
#include "update/update_client.h"

namespace palmora {
namespace {

// Each endpoint is parsed with unwrap, so only strings that parse as URLs belong here. An empty
// list gives settings with no endpoints, which FailsInThisOrder uses to reach the first failure.
UpdaterState stateWith(std::vector<std::string> endpoints) {
  UpdaterState state;
  for (const std::string& endpoint : endpoints)
    state.settings.endpoints.push_back(Url::parse(endpoint).unwrap());
  state.settings.pubkey = "settings-key";
  return state;
}

// The version given here is the one the tests expect runningVersion to print as "1.0.1".
const PackageInformation kPackage{"Palmora", parseSemVer("1.0.1").unwrap(), "", "Palmora desktop",
                                  "plm-desktop"};
const ProcessArguments kArguments{{"C:\\Program Files\\Palmora\\palmora.exe", "--open", "ledger one"}};
// An absolute path that the client accepts. Compare the bare file name in FailsInThisOrder, from
// which no extract path can be derived.
const Result<std::filesystem::path> kExecutable = std::filesystem::path("/opt/palmora/palmora");

// Passes a hook that does nothing, so tests that ignore beforeExit still get a complete client.
Result<UpdateClient> make(const UpdaterState& state,
                          const Result<std::filesystem::path>& executable = kExecutable) {
  return makeUpdateClient(
      state, kPackage, kArguments, [] {}, executable);
}

// Every field that no source sets keeps its default: no headers, target, installer arguments,
// version rule, timeout, proxy or client configurator, while relaunchAfterInstall is on. The
// counter proves that beforeExit is the lambda passed in and that one call runs it once.
TEST(UpdateClient, TakesEveryFieldFromItsSources) {
  UpdaterState state = stateWith({"https://updates.example/latest.json"});
  int hookRuns = 0;
  Result<UpdateClient> client = makeUpdateClient(
      state, kPackage, kArguments, [&hookRuns] { ++hookRuns; }, kExecutable);
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ(client->endpoints, state.settings.endpoints);
  EXPECT_EQ(client->settings, state.settings);
  EXPECT_EQ(client->runningVersion.toString(), "1.0.1");
  EXPECT_EQ(client->productName, "Palmora");
  EXPECT_TRUE(client->headers.empty());
  EXPECT_FALSE(client->target);
  EXPECT_EQ(client->arch, "x86_64");
  EXPECT_TRUE(client->installerArgs.empty());
  EXPECT_EQ(client->processArguments, kArguments.arguments);
  EXPECT_FALSE(client->versionRule);
  EXPECT_TRUE(client->relaunchAfterInstall);
  EXPECT_FALSE(client->timeout);
  EXPECT_FALSE(client->proxy);
  EXPECT_FALSE(client->noProxy);
  EXPECT_FALSE(client->configureClient);
  ASSERT_TRUE(client->beforeExit);
  client->beforeExit();
  EXPECT_EQ(hookRuns, 1);
}

// With no rule registered, true maps to AnyDifferent and false maps to no rule at all (nullopt),
// not to NewerOnly.
TEST(UpdateClient, AllowDowngradesSelectsAnyDifferent) {
  UpdaterState state = stateWith({"https://updates.example/latest.json"});
  state.settings.allowDowngrades = true;
  EXPECT_EQ(make(state)->versionRule, VersionRule::AnyDifferent);
  state.settings.allowDowngrades = false;
  EXPECT_EQ(make(state)->versionRule, std::nullopt);
}

// A rule set in state.versionRule is used as given, in both directions, whatever allowDowngrades
// holds.
TEST(UpdateClient, RuleGivenAtRegistrationWinsOverAllowDowngrades) {
  UpdaterState state = stateWith({"https://updates.example/latest.json"});
  state.versionRule = VersionRule::NewerOnly;
  state.settings.allowDowngrades = true;
  EXPECT_EQ(make(state)->versionRule, VersionRule::NewerOnly);
  state.versionRule = VersionRule::AnyDifferent;
  state.settings.allowDowngrades = false;
  EXPECT_EQ(make(state)->versionRule, VersionRule::AnyDifferent);
}

// pubkeyOverride replaces the key in the client's copy of the settings, while headers and target
// are taken straight from the state.
TEST(UpdateClient, TakesWhatTheUpdaterWasGivenAtRegistration) {
  UpdaterState state = stateWith({"https://updates.example/latest.json"});
  state.pubkeyOverride = "registered-key";
  state.headers = {{"X-Channel", "beta"}};
  state.target = "windows-beta";
  state.installerArgs = {"/registered"};
  Result<UpdateClient> unset = make(state);
  ASSERT_TRUE(unset);
  EXPECT_EQ(unset->settings.pubkey, "registered-key");
  EXPECT_EQ(unset->headers, (HttpHeaders{{"X-Channel", "beta"}}));
  EXPECT_EQ(unset->target, "windows-beta");
  // Registered installer arguments extend those of "windows" and go with it.
  EXPECT_TRUE(unset->installerArgs.empty());
  // Settings arguments {"/S", "/D=x"} and registered {"/registered"} give {"/S", "/D=x",
  // "/registered"}: the settings come first and the registered ones are appended.
  state.settings.windows = WindowsInstallOptions{{"/S", "/D=x"}, InstallerUiMode::Quiet};
  EXPECT_EQ(make(state)->installerArgs, (std::vector<std::string>{"/S", "/D=x", "/registered"}));
}

// Each case carries more than one fault, so the message shows which check runs first. Endpoints
// are checked before the executable result, and that result before the extract path. The
// executable's own error message passes through unchanged.
TEST(UpdateClient, FailsInThisOrder) {
  const Result<std::filesystem::path> unreadable = makeError("No such file or directory", "Io");
  const std::pair<Result<UpdateClient>, std::string> cases[] = {
      {make(stateWith({}), unreadable), "Updater does not have any endpoints set."},
      {make(stateWith({"https://u.example/latest.json"}), unreadable), "No such file or directory"},
      {make(stateWith({"https://u.example/latest.json"}), std::filesystem::path("palmora")),
       "Failed to determine updater package extract path."},
  };
  for (const auto& [client, error] : cases) {
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, error);
  }
}

// The recorded path must equal the canonical form of /proc/self/exe, with links resolved, so this
// test relies on Linux procfs.
TEST(UpdateClient, RecordsTheRunningExecutableAtStart) {
  ASSERT_TRUE(startingExecutablePath());
  EXPECT_EQ(*startingExecutablePath(), std::filesystem::canonical("/proc/self/exe"));
}

TEST(UpdateClient, BuildsFromTheRunningShell) {
  TestShell test;
  // Taken before building, so the comparison below counts only the handles the hooks took.
  const long handlesBefore = test.shell().useCount();
  Result<UpdateClient> client = buildUpdateClient(test.shell());
  ASSERT_TRUE(client) << client.error().message;
  const UpdaterState& state = *test.shell().tryState<UpdaterState>();
  EXPECT_EQ(client->settings, state.settings);
  EXPECT_EQ(client->endpoints, state.settings.endpoints);
  EXPECT_EQ(client->runningVersion.toString(), "1.0.1");
  EXPECT_EQ(client->productName, "Palmora");
  const std::vector<std::string>& arguments = test.shell().tryState<ProcessArguments>()->arguments;
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(client->processArguments, arguments);
  EXPECT_FALSE(client->versionRule);
  // Each hook keeps a handle of its own on the shell.
  EXPECT_EQ(test.shell().useCount(), handlesBefore + 2);
}

// The nested posts order each check after a hook's effect. beforeExit, called off the loop thread,
// has hidden the window by the next loop task. afterRefusedStart, also called off that thread,
// leaves the window hidden right after it returns and shows it only by a later loop task.
// requestExit(0) makes run return 0.
TEST(UpdateClient, ItsHooksHideTheWindowsAndShowThemAgain) {
  TestShell test;
  Result<UpdateClient> client = buildUpdateClient(test.shell());
  ASSERT_TRUE(client) << client.error().message;
  ASSERT_TRUE(client->beforeExit && client->afterRefusedStart);
  test.loop.post([&] {
    // From the hand-off's thread, as the attempt runs them.
    std::thread([&] { client->beforeExit(); }).join();
    test.loop.post([&] {
      EXPECT_TRUE(test.layer.windows().begin()->second.hidden);
      std::thread([&] { client->afterRefusedStart(); }).join();
      EXPECT_TRUE(test.layer.windows().begin()->second.hidden) << "shown on the loop's thread only";
      test.loop.post([&] {
        EXPECT_FALSE(test.layer.windows().begin()->second.hidden);
        test.shell().requestExit(0);
      });
    });
  });
  EXPECT_EQ(test.app->run(), 0);
}

} // namespace
} // namespace palmora
