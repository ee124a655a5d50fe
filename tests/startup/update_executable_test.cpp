// The real client executable through its one update attempt, on a display of the test's own with
// a window manager and the real engine: a release server on 127.0.0.1 with TLS from a test CA,
// releases signed by the real minisign with the key this build folder compiled in.
//
// The client is built with its hosted page and its update endpoint at fixed loopback ports, so
// these tests take turns.

#include <gtest/gtest.h>
// Xlib after the test framework: its macros (None, Bool) would clash with names there.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../test_files.h"
#include "../update/http_test_servers.h"
#include "../update/minisign_tool.h"
#include "../update/zip_builder.h"
#include "../virtual_display.h"
#include "client_process.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;
using testing::Client;
using testing::eventually;
using testing::Screen;
using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;
using testing::TestServerOptions;

constexpr int kHostedPagePort = PALMORA_UPDATE_APP_PORT;
constexpr int kUpdatePort = PALMORA_UPDATE_PORT;
const fs::path kBuildKeyFolder = PALMORA_UPDATE_TEST_KEY_DIR;

// Signs `bytes` with the secret key whose public half the client under test carries; the Base64
// of the signature file, as a manifest holds it.
std::string signWithBuildKey(const fs::path& work, const std::string& bytes) {
  const fs::path file = work / "signed.bin", signature = work / "signed.bin.minisig";
  std::ofstream(file, std::ios::binary) << bytes;
  if (!runMinisign({"-S", "-s", (kBuildKeyFolder / "update.sec").string(), "-m", file.string(), "-x",
                    signature.string(), "-t", "timestamp:1765500000\tfile:release"}))
    return {};
  return encodeBase64(readWholeFile(signature));
}

class UpdatingClient : public ::testing::Test {
protected:
  void SetUp() override {
    if (display_.name().empty())
      GTEST_SKIP() << "no X server with a window manager could be started";
    fs::create_directory(temp());
  }
  void TearDown() override {
    releaseGate_ = true;
    // The browser's helper processes may still be leaving their caches when the client has
    // handed over to the installer and ended: what they write late is no concern of the test.
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  // What the release server answers; set before the client starts.
  struct Release {
    TestResponse manifest;
    std::string bytes;
  };

  // A manifest announcing `version` at this server's release address, with `signature`.
  TestResponse manifestFor(const std::string& version, const std::string& signature) const {
    const std::string url = "https://127.0.0.1:" + std::to_string(kUpdatePort) + "/release";
    return TestResponse{200,
                        "OK",
                        {{"Content-Type", "application/json"}},
                        R"({"version": ")" + version + R"(", "platforms": {"windows-x86_64": {"url": ")" +
                            url + R"(", "signature": ")" + signature + R"("}}})"};
  }

  // A zipped release whose installer is a script that writes the arguments it was given.
  std::string zippedInstaller() const {
    const std::string marker = this->marker().string();
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + marker + ".tmp\"\nmv \"" + marker +
                               ".tmp\" \"" + marker + "\"\n";
    const std::vector<std::uint8_t> zip = testing::makeZip(
        {testing::zipFile("README.txt", "Palmora 1.0.2"), testing::zipFile("Palmora-setup.exe", script)});
    return std::string(zip.begin(), zip.end());
  }

  void serve(Release release) {
    std::lock_guard lock(mutex_);
    release_ = std::move(release);
  }

  Client start(std::vector<std::string> arguments = {}) {
    return Client(
        display_.name(), work_ / "data", "palmora_update_e2e", std::move(arguments),
        {{"TMPDIR", temp().string()}, {"SSL_CERT_FILE", testing::TestCertificates::get().caFile().string()}});
  }

  bool requested(const TestServer& server, const std::string& target) const {
    for (const TestRequest& request : server.requests()) {
      if (request.target == target)
        return true;
    }
    return false;
  }

  // The client's one window, once it is managed and its page has been asked for.
  ::Window awaitWindow(const Client& client) {
    EXPECT_TRUE(eventually([&] { return requested(page_, "/"); })) << client.standardError();
    EXPECT_TRUE(eventually([&] { return screen_.managedWindows().size() == 1; })) << client.standardError();
    std::vector<::Window> windows = screen_.managedWindows();
    return windows.empty() ? None : windows.front();
  }

  bool visible(::Window window) {
    const std::vector<::Window> managed = screen_.managedWindows();
    return managed.size() == 1 && managed.front() == window && screen_.viewable(window);
  }

  // Closes the window as the user would; the client must end with exit code 0.
  void closeAndExpectExitZero(Client& client, ::Window window) {
    screen_.requestClose(window);
    std::optional<int> status = client.waitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the client did not end after its window was closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  }

  // The hand-off's folders in the temporary folder (the engine keeps files of its own there).
  std::vector<fs::path> temporaryFolders() const {
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp())) {
      if (entry.path().filename().string().starts_with("Palmora-1.0.2-updater-"))
        folders.push_back(entry.path());
    }
    return folders;
  }

  fs::path temp() const { return work_ / "tmp"; }
  fs::path marker() const { return work_ / "installer-arguments.txt"; }

  fs::path work_ = testing::makeTempDirectory("palmora-update-e2e");
  testing::ScopedEnvironment noProxies_ = testing::withoutProxyVariables();
  VirtualDisplay display_{VirtualDisplayOptions{true, 0}};
  Screen screen_{display_.connection()};
  std::mutex mutex_;
  Release release_;
  // Holds the release back until the test lets it go.
  std::atomic<bool> releaseGate_{true};
  TestServer page_{[](const TestRequest&) {
                     return TestResponse{200, "OK", {{"Content-Type", "text/html"}}, "<!doctype html>ledger"};
                   },
                   [] {
                     TestServerOptions options;
                     options.port = kHostedPagePort;
                     return options;
                   }()};
  TestServer updates_{[this](const TestRequest& request) {
                        if (request.target == "/release")
                          eventually([&] { return releaseGate_.load(); }, std::chrono::seconds(60));
                        std::lock_guard lock(mutex_);
                        if (request.target == "/latest.json")
                          return release_.manifest;
                        if (request.target == "/release")
                          return TestResponse{200, "OK", {}, release_.bytes, true};
                        return TestResponse{404, "Not Found", {}, ""};
                      },
                      [] {
                        TestServerOptions options = testing::trustedTls();
                        options.port = kUpdatePort;
                        return options;
                      }()};
};

TEST_F(UpdatingClient, StartsTheVerifiedInstallerWithItsArgumentsAndExitsZero) {
  const std::string release = zippedInstaller();
  const std::string signature = signWithBuildKey(work_, release);
  ASSERT_FALSE(signature.empty());
  serve({manifestFor("1.0.2", signature), release});

  Client client = start({"--flag", "My Ledger.plm"});
  std::optional<int> status = client.waitForEnd(std::chrono::seconds(90));
  ASSERT_TRUE(status) << "the client is still running: " << client.standardError();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(client.standardError(), "");

  EXPECT_EQ(testing::awaitFileLines(marker(), 1500),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--flag", "My Ledger.plm"}));
  EXPECT_TRUE(requested(updates_, "/release"));
  // The folder with the extracted release stays for the installer.
  const std::vector<fs::path> folders = temporaryFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(folders[0] / "Palmora-setup.exe"));
  EXPECT_TRUE(fs::exists(folders[0] / "README.txt"));
  // The engine ended with the client.
  EXPECT_TRUE(eventually([&] { return screen_.managedWindows().empty(); }, std::chrono::seconds(10)));
}

TEST_F(UpdatingClient, WithoutAnUpdateToInstallStaysOpenAndClosesWithExitZero) {
  const std::string release = zippedInstaller();
  MinisignKeys strangers;
  ASSERT_TRUE(strangers.generate("other"));
  const fs::path releaseFile = work_ / "release.zip";
  std::ofstream(releaseFile, std::ios::binary) << release;
  const std::string strangersSignature =
      strangers.sign("other", releaseFile, "timestamp:1765500000\tfile:release");
  ASSERT_FALSE(strangersSignature.empty());
  TestResponse endless{200, "OK", {{"Content-Type", "application/json"}}, "", true};
  endless.stream = testing::endlessBody(256u << 20, '[');

  struct Case {
    std::string name;
    TestResponse manifest;
    std::string awaited; // the last request the client makes
  };
  const std::vector<Case> cases = {
      {"signature by another key", manifestFor("1.0.2", strangersSignature), "/release"},
      {"204", TestResponse{204, "No Content", {}, ""}, "/latest.json"},
      {"the same version", manifestFor("1.0.1", signWithBuildKey(work_, release)), "/latest.json"},
      {"an endless manifest", endless, "/latest.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve({c.manifest, release});
    const std::size_t before = updates_.requests().size();
    const int cutBefore = updates_.streamsCut();
    Client client = start();
    ::Window window = awaitWindow(client);
    ASSERT_NE(window, None);
    ASSERT_TRUE(eventually([&] {
      const std::vector<TestRequest> requests = updates_.requests();
      return requests.size() > before && requests.back().target == c.awaited;
    })) << client.standardError();
    if (c.manifest.stream) {
      EXPECT_TRUE(eventually([&] { return updates_.streamsCut() > cutBefore; }))
          << "the client read on past any manifest";
    }
    // The attempt has nothing left to wait for; give it a moment to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(client.running()) << client.standardError();
    EXPECT_TRUE(visible(window));
    EXPECT_TRUE(temporaryFolders().empty()) << "nothing was written";
    closeAndExpectExitZero(client, window);
    EXPECT_EQ(client.standardError(), "");
  }
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(UpdatingClient, ARefusedInstallerStartShowsTheWindowAgain) {
  // An executable installer: this system refuses to start it.
  const std::string release = "MZ\x90" + std::string(64, '\0') + "an installer for another system";
  serve({manifestFor("1.0.2", signWithBuildKey(work_, release)), release});
  releaseGate_ = false;

  Client client = start();
  ::Window window = awaitWindow(client);
  ASSERT_NE(window, None);
  screen_.watch(window);
  ASSERT_TRUE(eventually([&] { return requested(updates_, "/release"); })) << client.standardError();
  releaseGate_ = true;

  // Hidden before the start, shown again once it was refused.
  EXPECT_TRUE(eventually([&] {
    return screen_.mappings(window) == std::vector<std::string>{"unmap", "map"} && visible(window);
  })) << ::testing::PrintToString(screen_.mappings(window))
      << client.standardError();
  // The installer was written and, refused, deleted again; its folder stays.
  const std::vector<fs::path> folders = temporaryFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::is_empty(folders[0]));
  ASSERT_TRUE(client.running());
  closeAndExpectExitZero(client, window);
  EXPECT_EQ(client.standardError(), "");
}

} // namespace
} // namespace palmora
