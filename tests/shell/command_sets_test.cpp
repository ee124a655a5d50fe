/*
 * Exercises the shell's built-in command sets by routing calls through plugins looked up in a
 * TestShell's plugin registry, and also tests the event listener registry and the Windows path
 * helpers directly. The call helper finds the plugin and builds a CommandCall from "main" with the
 * given arguments and headers. It records whether the plugin accepted the command and whatever
 * reply its callback delivered. valueOf and errorOf then require that the call was routed and that
 * it succeeded or failed respectively. They hand back a null json or an empty string otherwise, so
 * a test records the failure and keeps going.
 */
#include <gtest/gtest.h>

#include "shell/channel_data_queue.h"
#include "shell/command_sets/app_commands.h"
#include "shell/command_sets/windows_path.h"
#include "test_shell.h"

namespace palmora {
namespace {

using json = nlohmann::json;

// routed is false when the plugin declines the command. reply holds whatever the callback
// delivered while route ran, and valueOf and errorOf count an empty reply as a failure.
struct Outcome {
  bool routed = false;
  std::optional<Result<json>> reply;
};

Outcome call(TestShell& test, const std::string& plugin, const std::string& command,
             json arguments = json::object(), std::vector<std::pair<std::string, std::string>> headers = {}) {
  std::shared_ptr<Plugin> target = test.shell().state().plugins->findPlugin(plugin);
  // The plugin name is streamed so that a failure says which plugin was missing.
  EXPECT_TRUE(target) << plugin;
  Outcome outcome;
  // The call is made as "main", and the event test relies on this: the listener it registers and
  // the scripts it expects are those of the main page.
  CommandCall commandCall{command, std::move(arguments), "main", "main", {}, std::move(headers)};
  // route returns whether the plugin takes the command. The lambda writes the reply into outcome
  // by reference.
  outcome.routed = target->route(commandCall, [&](Result<json> reply) { outcome.reply = std::move(reply); });
  return outcome;
}

json valueOf(const Outcome& outcome) {
  EXPECT_TRUE(outcome.routed);
  EXPECT_TRUE(outcome.reply && outcome.reply->ok()) << (outcome.reply ? outcome.reply->error().message : "");
  // On failure a null json is returned, so the caller's comparison fails instead of reading a
  // value that is not there.
  return outcome.reply && outcome.reply->ok() ? outcome.reply->value() : json();
}

std::string errorOf(const Outcome& outcome) {
  EXPECT_TRUE(outcome.routed);
  EXPECT_TRUE(outcome.reply && !outcome.reply->ok());
  return outcome.reply && !outcome.reply->ok() ? outcome.reply->error().message : "";
}

// Each identity command answers with a fixed value. shell_version must equal the compiled
// kShellVersion constant, not a literal.
TEST(AppCommands, ReportTheIdentity) {
  TestShell test;
  EXPECT_EQ(valueOf(call(test, "app", "version")), "1.0.1");
  EXPECT_EQ(valueOf(call(test, "app", "name")), "Palmora");
  EXPECT_EQ(valueOf(call(test, "app", "identifier")), "com.palmora.ledger");
  EXPECT_EQ(valueOf(call(test, "app", "shell_version")), std::string(kShellVersion));
  EXPECT_EQ(valueOf(call(test, "app", "bundle_type")), "nsis");
  EXPECT_EQ(valueOf(call(test, "app", "supports_multiple_windows")), true);
}

TEST(CommandSets, DeclineEveryOtherCommand) {
  TestShell test;
  // These are commands in namespaces the shell does serve, but which the plugins must decline. The
  // last entry is an updater name outside the four that the updater accepts.
  const std::pair<const char*, const char*> declined[] = {
      {"app", "exit"},
      {"app", "app_hide"},
      {"app", "register_listener"},
      {"app", "default_window_icon"},
      {"path", "resolve"},
      {"path", "resolve_directory"},
      {"window", "title"},
      {"window", "start_dragging"},
      {"webview", "print"},
      {"resources", "close"},
      {"image", "new"},
      {"menu", "new"},
      {"event", "listen_all"},
      {"__SHELL_CHANNEL__", "store"},
      {"updater", "other"},
  };
  for (const auto& [plugin, command] : declined) {
    // routed false means route returned false, so no reply is expected.
    EXPECT_FALSE(call(test, plugin, command).routed) << plugin << "|" << command;
  }
}

// Updater commands are accepted, since errorOf requires routed to be true, but each one replies
// with an error. Only a non-empty message is checked.
TEST(UpdaterCommands, AreTakenButNotServed) {
  TestShell test;
  for (const char* command : {"check", "download", "install", "download_and_install"}) {
    EXPECT_FALSE(errorOf(call(test, "updater", command)).empty()) << command;
  }
}

TEST(EventCommands, ListenRegistersForTheCallingWebviewAndEmitToDelivers) {
  TestShell test;
  // handler 41 is the page-side callback id. listen returns a separate integer event id, which is
  // used later for delivery and unlisten.
  json listenArguments{
      {"event", "ledger:saved"}, {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", 41}};
  json id = valueOf(call(test, "event", "listen", listenArguments));
  ASSERT_TRUE(id.is_number_integer());
  // Registering injects exactly one script into the main page, and that script carries the handler
  // id.
  ASSERT_EQ(test.pageScripts().size(), 1u);
  EXPECT_NE(test.pageScripts()[0].second.find("handlerId: 41"), std::string::npos);

  // emit_to aims at window "other", where nothing listens, so no script may be added.
  valueOf(call(
      test, "event", "emit_to",
      {{"event", "ledger:saved"}, {"target", {{"kind", "Window"}, {"label", "other"}}}, {"payload", 1}}));
  EXPECT_EQ(test.pageScripts().size(), 1u); // no listener on that window
  // emit without a target reaches every matching listener. The delivery script names the listener
  // function, carries the serialized event with its payload, and lists the ids as a JSON array
  // such as "[0]".
  valueOf(call(test, "event", "emit", {{"event", "ledger:saved"}, {"payload", {{"id", 7}}}}));
  ASSERT_EQ(test.pageScripts().size(), 2u);
  const std::string delivery = test.pageScripts()[1].second; // a copy: the list is returned by value
  EXPECT_NE(delivery.find("__internal_unstable_listeners_function_id__"), std::string::npos);
  EXPECT_NE(delivery.find(R"({"event":"ledger:saved","payload":{"id":7}})"), std::string::npos);
  EXPECT_NE(delivery.find("[" + id.dump() + "]"), std::string::npos);

  // unlisten needs both the event name and the id from listen. Afterwards an emit adds no script,
  // and the shell's listener registry is empty again.
  valueOf(call(test, "event", "unlisten", {{"event", "ledger:saved"}, {"eventId", id}}));
  std::size_t before = test.pageScripts().size();
  valueOf(call(test, "event", "emit", {{"event", "ledger:saved"}}));
  EXPECT_EQ(test.pageScripts().size(), before);
  EXPECT_EQ(test.shell().state().listeners.size(), 0u);
}

TEST(EventCommands, RefuseMalformedCalls) {
  TestShell test;
  // The cases are, in order: a name with a space, an empty name, a missing name, a negative
  // handler, a Window target with no label, an unknown target kind, and arguments that are not an
  // object.
  const json cases[] = {
      json{{"event", "bad name"}, {"handler", 1}},
      json{{"event", ""}, {"handler", 1}},
      json{{"handler", 1}},
      json{{"event", "ok"}, {"handler", -1}},
      json{{"event", "ok"}, {"handler", 1}, {"target", {{"kind", "Window"}}}},
      json{{"event", "ok"}, {"handler", 1}, {"target", {{"kind", "Nowhere"}, {"label", "x"}}}},
      json("not an object"),
  };
  for (const json& arguments : cases)
    EXPECT_FALSE(errorOf(call(test, "event", "listen", arguments)).empty()) << arguments;
  // Each rejected call must fail without leaving a partial registration behind.
  EXPECT_EQ(test.shell().state().listeners.size(), 0u);
}

TEST(EventTargets, MatchByKindAndLabel) {
  EventListenerRegistry registry;
  // Listener 1 targets Any, 2 targets window "main", 3 targets webview "side", and 4 is registered
  // by "side" but targets label "main" of any kind.
  registry.listen("main", "e", {EventTargetKind::Any, ""}, 1);
  registry.listen("main", "e", {EventTargetKind::Window, "main"}, 2);
  registry.listen("side", "e", {EventTargetKind::Webview, "side"}, 3);
  registry.listen("side", "e", {EventTargetKind::AnyLabel, "main"}, 4);
  // matching yields pairs of webview and id list. The ids are flattened and sorted because only
  // the set of ids is compared, not their order.
  auto idsFor = [&](const std::optional<EventTarget>& target) {
    std::vector<std::uint32_t> ids;
    for (const auto& [webview, found] : registry.matching("e", target))
      ids.insert(ids.end(), found.begin(), found.end());
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  using Ids = std::vector<std::uint32_t>;
  // With no target, every listener matches.
  EXPECT_EQ(idsFor(std::nullopt), (Ids{1, 2, 3, 4}));
  // Window "main" picks Any (1), the exact Window target (2) and the label-only target (4), but
  // not the webview "side" listener (3).
  EXPECT_EQ(idsFor(EventTarget{EventTargetKind::Window, "main"}), (Ids{1, 2, 4}));
  EXPECT_EQ(idsFor(EventTarget{EventTargetKind::Webview, "side"}), (Ids{1, 3}));
  // An App target matches only the Any listener, because no other listener targets the app.
  EXPECT_EQ(idsFor(EventTarget{EventTargetKind::App, ""}), (Ids{1}));
  EXPECT_EQ(idsFor(EventTarget{EventTargetKind::AnyLabel, "main"}), (Ids{1, 2, 4}));
  // listensOnWindow is true for "main" but false for "side", even though "side" owns listeners 3
  // and 4.
  EXPECT_TRUE(registry.listensOnWindow("e", "main"));
  EXPECT_FALSE(registry.listensOnWindow("e", "side"));
}

TEST(ChannelCommands, FetchNeedsTheHeaderAndTakesDataOnce) {
  TestShell test;
  // Data is stored for webview "main" under channel id 7 before any fetch.
  test.shell().tryState<ChannelDataQueue>()->store("main", 7, json{{"chunk", 1}});
  EXPECT_EQ(errorOf(call(test, "__SHELL_CHANNEL__", "fetch")), "missing channel id header");
  // A header naming an id that holds nothing gives "data not found", not the missing-header error.
  EXPECT_EQ(errorOf(call(test, "__SHELL_CHANNEL__", "fetch", json::object(), {{"Shell-Channel-Id", "8"}})),
            "data not found");
  // The header name here is lower-case and still matches, so the lookup ignores case.
  EXPECT_EQ(valueOf(call(test, "__SHELL_CHANNEL__", "fetch", json::object(), {{"shell-channel-id", "7"}})),
            (json{{"chunk", 1}}));
  // The first successful fetch consumed the data, so fetching id 7 again finds nothing.
  EXPECT_EQ(errorOf(call(test, "__SHELL_CHANNEL__", "fetch", json::object(), {{"Shell-Channel-Id", "7"}})),
            "data not found");
}

TEST(PathCommands, FollowTheWindowsRules) {
  TestShell test;
  // join also normalizes: "ledger" followed by ".." cancels out, leaving C:\data\books.db.
  EXPECT_EQ(valueOf(call(test, "path", "join", {{"paths", {"C:\\data", "ledger", "..", "books.db"}}})),
            "C:\\data\\books.db");
  EXPECT_EQ(valueOf(call(test, "path", "basename", {{"path", "C:\\data\\books.db"}, {"ext", ".db"}})),
            "books");
  // A name that is only a leading dot, such as ".hidden", has no extension and fails with this
  // message.
  EXPECT_EQ(errorOf(call(test, "path", "extname", {{"path", "C:\\data\\.hidden"}})),
            "Couldn't get the extension of the file");
  // normalize without a path argument must fail.
  EXPECT_FALSE(errorOf(call(test, "path", "normalize", json::object())).empty());
}

TEST(WindowsPath, PureFunctions) {
  struct Case {
    std::string path;
    std::string normalized;
    bool absolute;
    std::optional<std::string> dirname, basename, extension;
  };
  // These rows show the rules. "/" becomes "\", "." is dropped, and ".." removes the previous
  // segment. A relative path keeps the ".." it cannot cancel, while ".." at a drive root is
  // dropped. dirname is not normalized. A trailing separator is kept by normalize but ignored by
  // dirname and basename. An empty path normalizes to ".", and a bare root has no dirname or
  // basename. A UNC path is absolute, but "\rooted" without a drive is not. The extension is the
  // part after the last dot.
  const Case cases[] = {
      {"C:\\a\\b\\c.txt", "C:\\a\\b\\c.txt", true, "C:\\a\\b", "c.txt", "txt"},
      {"C:/a/./b/../c", "C:\\a\\c", true, "C:\\a\\b\\..", "c", std::nullopt},
      {"a\\..\\..\\b", "..\\b", false, "a\\..\\..", "b", std::nullopt},
      {"C:\\..\\x", "C:\\x", true, "C:\\..", "x", std::nullopt},
      {"\\\\server\\share\\dir\\f.tar.gz", "\\\\server\\share\\dir\\f.tar.gz", true, "\\\\server\\share\\dir",
       "f.tar.gz", "gz"},
      {"dir\\", "dir\\", false, ".", "dir", std::nullopt},
      {"\\rooted", "\\rooted", false, "\\", "rooted", std::nullopt},
      {"", ".", false, std::nullopt, std::nullopt, std::nullopt},
      {"C:\\", "C:\\", true, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeWindowsPath(c.path), c.normalized) << c.path;
    EXPECT_EQ(isAbsoluteWindowsPath(c.path), c.absolute) << c.path;
    EXPECT_EQ(windowsDirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(windowsBasename(c.path), c.basename) << c.path;
    EXPECT_EQ(windowsExtension(c.path), c.extension) << c.path;
  }
  // Empty parts and trailing separators are skipped, so no doubled separator appears. With no
  // parts at all, the result is ".".
  EXPECT_EQ(joinWindowsPaths({"a", "", "b\\", "c"}), "a\\b\\c");
  EXPECT_EQ(joinWindowsPaths({}), ".");
}

} // namespace
} // namespace palmora
