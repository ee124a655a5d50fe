/*
 * Tests the command-grant check, covering both `checkAndDispatch` and `resolveGrant`. Calls go
 * through `checkAndDispatch` with fake plug-ins held in a fake registry, and `resolveGrant` is
 * also checked directly against hand-built tables. The fixture builds each bridge command from a
 * page URL and window label, requires exactly one reply per call, and turns that reply into text.
 * Table-driven cases cover the client grant built from the permission catalogue: remote and local
 * pages, window labels and exact command keys. Further tests cover how application commands are
 * handled, `splitCommand` parsing, the channel-fetch constant, and `resolveGrant`'s deny
 * precedence, origin filtering, entry order and glob label matching.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "definition/command_grant_table.h"
#include "shell/command_dispatch.h"
#include "shell/command_grant_check.h"
#include "shell/origin_classification.h"

namespace palmora {
namespace {

// Classified as remote, so under the client grant only the channel-fetch command answers from this
// page.
constexpr const char* kHostedPage = "https://app.palmora.example/ledger";
// Classified as local; the cases show the same host on port 8080 is also local, while the https
// scheme on that host is refused.
constexpr const char* kLocalPage = "http://shell.localhost/index.html";

// Takes every command except the declined ones and answers with "<plug-in>/<command>".
class FakePlugin : public Plugin {
public:
  // With the default empty set the plug-in takes every command.
  FakePlugin(std::string name, std::set<std::string> declined = {})
      : name_(std::move(name)), declined_(std::move(declined)) {}
  std::string_view name() const override { return name_; }
  // Returning false for a declined command makes dispatch answer "Command <name> not found", as
  // `window|theme` shows in the cases. The call is recorded before replying so tests can inspect
  // what was routed.
  bool route(const CommandCall& call, const CommandReply& reply) override {
    if (declined_.contains(call.command))
      return false;
    calls.push_back(call);
    reply(nlohmann::json(name_ + "/" + call.command));
    return true;
  }
  // Each accepted call, in arrival order.
  std::vector<CommandCall> calls;

private:
  std::string name_;
  std::set<std::string> declined_;
};

class FakeRegistry : public PluginRegistry {
public:
  // Keyed by the plug-in's own name, so adding a second plug-in with the same name replaces the
  // first; the re-entrancy test relies on this to swap out "window".
  void add(std::shared_ptr<Plugin> plugin) { plugins_[std::string(plugin->name())] = std::move(plugin); }
  // A null result is what makes dispatch refuse with "plugin <name> not found".
  std::shared_ptr<Plugin> findPlugin(std::string_view name) const override {
    const auto found = plugins_.find(std::string(name));
    return found == plugins_.end() ? nullptr : found->second;
  }

private:
  std::map<std::string, std::shared_ptr<Plugin>> plugins_;
};

// The outcome as one text: the plug-in's answer, or the refusal's message.
std::string outcomeText(const std::optional<Result<nlohmann::json>>& outcome) {
  if (!outcome)
    return "<no reply>";
  // The fake plug-ins always reply with a JSON string, so reading the value as a string holds for
  // every plug-in answer here.
  return outcome->ok() ? outcome->value().get<std::string>() : outcome->error().message;
}

GlobPattern pattern(std::string_view text) {
  return GlobPattern::compile(text).unwrap();
}

// The origin is left at the entry's default, which the resolve tests treat as a local entry; an
// empty webview list leaves matching to the window patterns.
GrantEntry localEntry(std::vector<std::string> windows, std::vector<std::string> webviews = {}) {
  GrantEntry entry;
  for (const auto& text : windows)
    entry.windowLabels.push_back(pattern(text));
  for (const auto& text : webviews)
    entry.webviewLabels.push_back(pattern(text));
  return entry;
}

// Window labels still have to match for a remote entry, on top of the URL pattern.
GrantEntry remoteEntry(std::string_view urlPattern, std::vector<std::string> windows) {
  GrantEntry entry = localEntry(std::move(windows));
  entry.origin = OriginKind::Remote;
  entry.remoteUrl = UrlPattern::compile(urlPattern).unwrap();
  return entry;
}

// This client's plug-ins: the shell's command sets but tray, the channel and the updater.
class CommandGrantTest : public ::testing::Test {
protected:
  // "tray" is left out on purpose, so granted tray commands end in "plugin tray not found". The
  // window plug-in declines "theme" and the channel declines "other", so those granted keys end in
  // "not found" instead of a plug-in answer.
  CommandGrantTest() {
    for (const char* name : {"path", "event", "webview", "app", "resources", "image", "menu", "updater"}) {
      registry.add(std::make_shared<FakePlugin>(name));
    }
    window = std::make_shared<FakePlugin>("window", std::set<std::string>{"theme"});
    channel = std::make_shared<FakePlugin>("__SHELL_CHANNEL__", std::set<std::string>{"other"});
    registry.add(window);
    registry.add(channel);
  }

  // The webview label is always "main" and the arguments are always an empty object. Without an
  // app handler the call falls back to `NoAppCommands`.
  std::string call(const LockedCommandGrant& grant, const std::string& command, const std::string& page,
                   const std::string& windowLabel = "main", AppCommandHandler* app = nullptr) {
    const Url pageUrl = Url::parse(page).unwrap();
    const BridgeCommand bridgeCommand{
        command, nlohmann::json::object(), classifyOrigin(pageUrl, false), pageUrl, windowLabel, "main"};
    std::optional<Result<nlohmann::json>> outcome;
    int replies = 0;
    NoAppCommands noAppCommands;
    checkAndDispatch(grant, registry, app ? *app : noAppCommands, bridgeCommand,
                     [&](Result<nlohmann::json> result) {
                       ++replies;
                       outcome = std::move(result);
                     });
    // Every call, refused or dispatched, must answer through the callback exactly once.
    EXPECT_EQ(replies, 1) << command;
    return outcomeText(outcome);
  }
  std::string call(const std::string& command, const std::string& page,
                   const std::string& windowLabel = "main") {
    return call(clientGrant, command, page, windowLabel);
  }

  FakeRegistry registry;
  std::shared_ptr<FakePlugin> window;
  std::shared_ptr<FakePlugin> channel;
  // Built once per fixture from the real catalogue, so these cases check the grant this client
  // actually ships with.
  const LockedCommandGrant clientGrant{buildCommandGrantTable(buildPermissionCatalogue())};
};

// `outcome` is the expected text from `outcomeText`: either the plug-in's "<plug-in>/<command>"
// answer or the refusal message.
struct RefusalCase {
  std::string command;
  std::string page;
  std::string windowLabel;
  std::string outcome;
};

// Keys match exactly and case-sensitively: a trailing "|x", a truncated "fetc" and a lowercase
// plug-in name are all refused. ACL refusals quote the full command text, while not-found refusals
// name only the plug-in or the bare command.
const std::vector<RefusalCase> kClientCases = {
    // The hosted page is remote: only the channel-data fetch gets through.
    {"plugin:window|title", kHostedPage, "main", "Command plugin:window|title not allowed by ACL"},
    {"greet", kHostedPage, "main", "Command greet not allowed by ACL"},
    {"plugin", kHostedPage, "main", "Command plugin not allowed by ACL"},
    {"plugin:__SHELL_CHANNEL__|fetch", kHostedPage, "main", "__SHELL_CHANNEL__/fetch"},
    {"plugin:__SHELL_CHANNEL__|other", kHostedPage, "main",
     "Command plugin:__SHELL_CHANNEL__|other not allowed by ACL"},
    {"plugin:__SHELL_CHANNEL__|fetch|x", kHostedPage, "main",
     "Command plugin:__SHELL_CHANNEL__|fetch|x not allowed by ACL"},
    {"plugin:__SHELL_CHANNEL__|fetc", kHostedPage, "main",
     "Command plugin:__SHELL_CHANNEL__|fetc not allowed by ACL"},
    {"plugin:__shell_channel__|fetch", kHostedPage, "main",
     "Command plugin:__shell_channel__|fetch not allowed by ACL"},
    // Local pages of the main window reach the granted commands.
    {"plugin:window|title", kLocalPage, "main", "window/title"},
    {"plugin:window|title", "http://shell.localhost:8080/", "main", "window/title"},
    {"plugin:app|version", kLocalPage, "main", "app/version"},
    {"plugin:__SHELL_CHANNEL__|fetch", kLocalPage, "main", "__SHELL_CHANNEL__/fetch"},
    {"plugin:window|theme", kLocalPage, "main", "Command theme not found"},
    {"plugin:tray|new", kLocalPage, "main", "plugin tray not found"},
    // ...and nothing else.
    {"plugin:app|version|x", kLocalPage, "main", "Command plugin:app|version|x not allowed by ACL"},
    {"plugin:app", kLocalPage, "main", "Command plugin:app not allowed by ACL"},
    {"plugin:", kLocalPage, "main", "Command plugin: not allowed by ACL"},
    {"plugin:app|exit", kLocalPage, "main", "Command plugin:app|exit not allowed by ACL"},
    {"plugin:window|start_dragging", kLocalPage, "main",
     "Command plugin:window|start_dragging not allowed by ACL"},
    {"plugin:updater|check", kLocalPage, "main", "Command plugin:updater|check not allowed by ACL"},
    {"plugin:window|title", kLocalPage, "settings", "Command plugin:window|title not allowed by ACL"},
    {"plugin:window|title", kLocalPage, "Main", "Command plugin:window|title not allowed by ACL"},
    {"plugin:window|title", "https://shell.localhost/", "main",
     "Command plugin:window|title not allowed by ACL"},
    // Application commands of local pages skip the grant and find no handler.
    {"plugin", kLocalPage, "main", "Command plugin not found"},
    {"greet", kLocalPage, "main", "Command greet not found"},
    {"greet", kLocalPage, "settings", "Command greet not found"},
};

TEST_F(CommandGrantTest, AnswersEachCallAsTheGrantDecides) {
  for (const RefusalCase& c : kClientCases) {
    EXPECT_EQ(call(c.command, c.page, c.windowLabel), c.outcome)
        << c.command << " from " << c.page << " in window " << c.windowLabel;
  }
}

// This test sets `OriginKind::Remote` directly instead of classifying the URL, then checks the
// kind strings that the refusal helpers attach.
TEST_F(CommandGrantTest, RefusalsCarryTheirKinds) {
  std::optional<Result<nlohmann::json>> outcome;
  const Url page = Url::parse(kHostedPage).unwrap();
  NoAppCommands app;
  checkAndDispatch(clientGrant, registry, app,
                   {"plugin:window|title", {}, OriginKind::Remote, page, "main", "main"},
                   [&](Result<nlohmann::json> result) { outcome = std::move(result); });
  ASSERT_TRUE(outcome && !outcome->ok());
  EXPECT_EQ(outcome->error().kind, "NotAllowed");
  EXPECT_EQ(pluginNotFound("tray").kind, "PluginNotFound");
  EXPECT_EQ(commandNotFound("greet").kind, "CommandNotFound");
}

// Each allowed key is sent from the local page in the main window, so every key the catalogue
// grants must admit that page. The two exceptions come from the fixture's missing tray plug-in and
// the declined theme command.
TEST_F(CommandGrantTest, EveryGrantedKeyReachesItsPlugin) {
  const CommandGrantTable table = buildCommandGrantTable(buildPermissionCatalogue());
  for (const auto& [command, entries] : table.allowed) {
    const CommandParts parts = splitCommand(command);
    std::string expected = parts.pluginName + "/" + parts.commandName;
    if (parts.pluginName == "tray")
      expected = "plugin tray not found";
    if (command == "plugin:window|theme")
      expected = "Command theme not found";
    EXPECT_EQ(call(command, kLocalPage), expected);
  }
}

// The plug-in receives the bare command name after the '|', both labels, and the allowed entries
// that matched the call.
TEST_F(CommandGrantTest, HandsThePluginTheCommandNameLabelsAndMatchingEntries) {
  ASSERT_EQ(call("plugin:window|title", kLocalPage), "window/title");
  ASSERT_EQ(window->calls.size(), 1u);
  const CommandCall& routed = window->calls.front();
  EXPECT_EQ(routed.command, "title");
  EXPECT_EQ(routed.windowLabel, "main");
  EXPECT_EQ(routed.webviewLabel, "main");
  ASSERT_EQ(routed.grants.size(), 1u);
  EXPECT_EQ(routed.grants.front().windowLabels.front().text(), "main");

  ASSERT_EQ(call("plugin:__SHELL_CHANNEL__|fetch", kHostedPage), "__SHELL_CHANNEL__/fetch");
  // From the hosted page the channel fetch gets through with no grant entries at all.
  EXPECT_TRUE(channel->calls.back().grants.empty());
}

class RecordingAppCommands : public AppCommandHandler {
public:
  // Replies with the command text exactly as it was handed over, so the test can see whether it
  // was split.
  bool handle(const CommandCall& call, const CommandReply& reply) override {
    reply(nlohmann::json("app command " + call.command));
    return true;
  }
};

// With the client grant, application commands from a local page bypass the table and keep their
// full text ("greet|x" is not cut at the '|'). The same command from a remote page is refused.
TEST_F(CommandGrantTest, ApplicationCommandsGoToTheHandlerWithTheirFullText) {
  RecordingAppCommands app;
  EXPECT_EQ(call(clientGrant, "greet|x", kLocalPage, "main", &app), "app command greet|x");
  EXPECT_EQ(call(clientGrant, "greet", kHostedPage, "main", &app), "Command greet not allowed by ACL");
}

// With `checkAppCommands` set, an application command needs an allowed entry whose labels match. A
// label mismatch or a missing key both give the ACL refusal.
TEST_F(CommandGrantTest, CheckingAppCommandsSubjectsLocalPagesToTheGrant) {
  CommandGrantTable table;
  table.checkAppCommands = true;
  table.allowed["greet"].push_back(localEntry({"main"}));
  const LockedCommandGrant grant(std::move(table));
  RecordingAppCommands app;
  EXPECT_EQ(call(grant, "greet", kLocalPage, "main", &app), "app command greet");
  EXPECT_EQ(call(grant, "greet", kLocalPage, "other", &app), "Command greet not allowed by ACL");
  EXPECT_EQ(call(grant, "wave", kLocalPage, "main", &app), "Command wave not allowed by ACL");
}

// The plug-in calls `resolve` on the same grant from inside `route`, so this only answers
// "resolved again" if dispatch runs after the grant lock is released.
TEST_F(CommandGrantTest, ReleasesTheGrantLockBeforeDispatch) {
  // A command that consults the grant while it runs must not find the lock still held.
  class ReentrantPlugin : public Plugin {
  public:
    explicit ReentrantPlugin(const LockedCommandGrant& grant) : grant_(grant) {}
    std::string_view name() const override { return "window"; }
    bool route(const CommandCall& call, const CommandReply& reply) override {
      const Url page = Url::parse(kLocalPage).unwrap();
      const auto again =
          grant_.resolve("plugin:window|" + call.command, OriginKind::Local, page, "main", "main");
      reply(nlohmann::json(again.entries ? "resolved again" : "refused again"));
      return true;
    }

  private:
    const LockedCommandGrant& grant_;
  };
  // Replaces the fixture's "window" fake, because the registry is keyed by name.
  registry.add(std::make_shared<ReentrantPlugin>(clientGrant));
  EXPECT_EQ(call("plugin:window|title", kLocalPage), "resolved again");
}

// The "plugin:" prefix is case-sensitive. The plug-in name runs up to the first '|' and the
// command name up to the next '|'; a missing part is empty, and a non-plugin text leaves both
// names empty.
TEST(SplitCommand, SeparatesPluginAndCommandNames) {
  struct Case {
    std::string text;
    bool isPlugin;
    std::string plugin;
    std::string command;
  };
  const std::vector<Case> cases = {
      {"plugin:window|title", true, "window", "title"},
      {"plugin:app|version|x", true, "app", "version"},
      {"plugin:app", true, "app", ""},
      {"plugin:app|", true, "app", ""},
      {"plugin:|x", true, "", "x"},
      {"plugin:", true, "", ""},
      {"plugin", false, "", ""},
      {"plugin|x", false, "", ""},
      {"greet", false, "", ""},
      {"", false, "", ""},
      {"Plugin:window|title", false, "", ""},
  };
  for (const Case& c : cases) {
    const CommandParts parts = splitCommand(c.text);
    EXPECT_EQ(parts.isPluginCommand, c.isPlugin) << c.text;
    EXPECT_EQ(parts.pluginName, c.plugin) << c.text;
    EXPECT_EQ(parts.commandName, c.command) << c.text;
  }
}

TEST(ChannelFetchCommand, IsTheThirtyCharacterText) {
  EXPECT_EQ(kChannelFetchCommand, "plugin:__SHELL_CHANNEL__|fetch");
  EXPECT_EQ(kChannelFetchCommand.size(), 30u);
}

// Each test starts from an empty table. `resolve` fixes the command to "plugin:window|title" and
// returns `nullopt` on refusal, or the list of matching allowed entries.
class ResolveGrantTest : public ::testing::Test {
protected:
  std::optional<std::vector<GrantEntry>> resolve(const std::string& page, OriginKind origin,
                                                 const std::string& windowLabel,
                                                 const std::string& webviewLabel) {
    return resolveGrant(table, "plugin:window|title", origin, Url::parse(page).unwrap(), windowLabel,
                        webviewLabel);
  }
  CommandGrantTable table;
};

// A denied entry refuses on origin kind alone: its "nowhere"/"nothing" labels match neither label
// here, yet the call is still refused.
TEST_F(ResolveGrantTest, DeniedEntryWithMatchingOriginWinsWhateverTheLabels) {
  table.allowed["plugin:window|title"].push_back(localEntry({"*"}, {"*"}));
  table.denied["plugin:window|title"].push_back(localEntry({"nowhere"}, {"nothing"}));
  EXPECT_FALSE(resolve(kLocalPage, OriginKind::Local, "main", "main"));
}

TEST_F(ResolveGrantTest, DeniedEntryOfTheOtherOriginKindDoesNotApply) {
  table.allowed["plugin:window|title"].push_back(localEntry({"main"}));
  // A remote denied entry leaves a local call untouched, so the one local allowed entry is
  // returned.
  table.denied["plugin:window|title"].push_back(remoteEntry("https://*", {"*"}));
  const auto entries = resolve(kLocalPage, OriginKind::Local, "main", "main");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
}

// The narrower denied URL pattern overrides the broader allowed one. A page on another host
// matches no entry, and a local call is not admitted by remote entries.
TEST_F(ResolveGrantTest, RemoteEntriesAdmitPagesTheirPatternMatches) {
  table.allowed["plugin:window|title"].push_back(remoteEntry("https://app.palmora.example/*", {"main"}));
  table.denied["plugin:window|title"].push_back(remoteEntry("https://app.palmora.example/admin/*", {"main"}));
  EXPECT_TRUE(resolve("https://app.palmora.example/ledger", OriginKind::Remote, "main", "main"));
  EXPECT_FALSE(resolve("https://app.palmora.example/admin/x", OriginKind::Remote, "main", "main"));
  EXPECT_FALSE(resolve("https://evil.example/ledger", OriginKind::Remote, "main", "main"));
  EXPECT_FALSE(resolve(kLocalPage, OriginKind::Local, "main", "main"));
}

TEST_F(ResolveGrantTest, KeepsOnlyMatchingEntriesInListOrder) {
  auto& entries = table.allowed["plugin:window|title"];
  entries.push_back(localEntry({"main"}));
  entries.push_back(localEntry({"other"}));
  // This entry is kept although its window pattern fails, because its webview pattern matches
  // "main"; either label list can admit the call. The scope value 7 lets the test see that the
  // entry comes back with its fields intact.
  entries.push_back(localEntry({"nothing"}, {"main"}));
  entries.back().scope = 7;
  entries.push_back(remoteEntry("https://*", {"main"}));
  const auto kept = resolve(kLocalPage, OriginKind::Local, "main", "main");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].windowLabels.front().text(), "main");
  EXPECT_EQ((*kept)[1].scope, 7u);
  // When no entry matches, the result is `nullopt` rather than an empty list, and the same holds
  // for a key with no entries.
  EXPECT_FALSE(resolve(kLocalPage, OriginKind::Local, "x", "y"));
  EXPECT_FALSE(resolveGrant(table, "plugin:window|theme", OriginKind::Local, Url::parse(kLocalPage).unwrap(),
                            "main", "main"));
}

// The webview label is "main", but these entries carry no webview patterns, so the window pattern
// alone decides. A pattern must cover the whole label: '*' spans the rest and "[0-9]" takes one
// digit.
TEST_F(ResolveGrantTest, WindowPatternsMatchWholeLabelsCaseSensitively) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"main", "main", true},       {"main", "Main", false},       {"main", "main2", false},
      {"ma*", "main", true},        {"ma*", "mainframe", true},    {"ma*", "Main", false},
      {"win-[0-9]", "win-3", true}, {"win-[0-9]", "win-x", false},
  };
  for (const auto& [patternText, label, admitted] : cases) {
    // Cleared each round so only the current pattern's entry is in the table.
    table.allowed.clear();
    table.allowed["plugin:window|title"].push_back(localEntry({patternText}));
    EXPECT_EQ(resolve(kLocalPage, OriginKind::Local, label, "main").has_value(), admitted)
        << patternText << " against " << label;
  }
}

} // namespace
} // namespace palmora
