#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_files.h"
#include "tests/update/http_test_servers.h"
#include "tests/update/minisign_tool.h"
#include "tests/update/zip_builder.h"
#include "update/startup_update_task.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;
using testing::TestRequest;
using testing::TestResponse;
using testing::TestServer;

using testing::readFileText;

// How an attempt run in a child process ended: the child exits with 0 only when the installer
// was started; an attempt that returns leaves its error text behind and exits with 3.
struct ChildOutcome {
  int exitCode = -1;
  std::string error;
};

// A release server on 127.0.0.1 with TLS from the test CA: the manifest at /latest.json, the
// release at /release.zip.
class UpdateAttempt : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(keys_.generate("release"));
    ASSERT_TRUE(keys_.generate("other"));
  }
  void TearDown() override { fs::remove_all(work_); }

  // A zipped release whose installer is a script that writes its arguments to a marker file.
  std::string zippedInstaller() const {
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + marker().string() + ".tmp\"\nmv \"" +
                               marker().string() + ".tmp\" \"" + marker().string() + "\"\n";
    const std::vector<std::uint8_t> zip = testing::makeZip(
        {testing::zipFile("README.txt", "Palmora 1.0.2"), testing::zipFile("Palmora-setup.exe", script)});
    return std::string(zip.begin(), zip.end());
  }

  // Serves `release`, announced with a signature made by `signer` over `signedBytes`.
  void serve(std::string release, const std::string& signer, const std::string& signedBytes,
             int status = 200) {
    const fs::path file = work_ / "release.bin";
    std::ofstream(file, std::ios::binary) << signedBytes;
    const std::string signature = keys_.sign(signer, file, "timestamp:1765500000\tfile:release.zip");
    ASSERT_FALSE(signature.empty());
    std::lock_guard lock(mutex_);
    manifest_ = R"({"version": "1.0.2", "platforms": {"windows-x86_64": {"url": ")" +
                server_.url("/release.zip") + R"(", "signature": ")" + signature + R"("}}})";
    release_ = std::move(release);
    releaseStatus_ = status;
  }

  UpdateClient client() const {
    UpdateClient client;
    client.endpoints = {Url::parse(server_.url("/latest.json")).unwrap()};
    client.settings.endpoints = client.endpoints;
    client.settings.pubkey = keys_.publicKey("release");
    client.runningVersion = parseSemVer("1.0.1").unwrap();
    client.productName = "Palmora";
    client.processArguments = {"/opt/palmora/palmora", "--flag", "My Ledger.plm"};
    client.beforeExit = [flag = work_ / "hook-ran"] { std::ofstream{flag}; };
    // The test CA stands in for the system's trust store.
    client.configureClient = [](HttpClientSettings& settings) {
      settings.caFile = testing::TestCertificates::get().caFile().string();
    };
    return client;
  }

  // Runs the attempt in a child process, since a started installer ends the process.
  ChildOutcome runInChild() {
    const UpdateClient attemptClient = client();
    const fs::path errorFile = work_ / "error.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      Result<void> result = runUpdateAttempt(attemptClient);
      std::ofstream(errorFile) << (result ? std::string("returned without an error")
                                          : result.error().message);
      _exit(3);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFileText(errorFile)};
  }

  // The installer runs detached: wait (bounded) for what it writes.
  std::vector<std::string> installerArguments() const { return testing::awaitFileLines(marker(), 1000); }

  fs::path marker() const { return work_ / "installer-arguments.txt"; }
  fs::path temp() const { return work_ / "tmp"; }

  fs::path work_ = testing::makeTempDirectory("palmora-update-attempt");
  testing::ScopedEnvironment environment_ = [this] {
    // Made once per program, before the temporary folder is redirected for the attempt.
    testing::TestCertificates::get();
    fs::create_directory(temp());
    return testing::ScopedEnvironment{{"TMPDIR", temp().string()}};
  }();
  testing::ScopedEnvironment noProxies_ = testing::withoutProxyVariables();
  MinisignKeys keys_;
  std::mutex mutex_;
  std::string manifest_;
  std::string release_;
  int releaseStatus_ = 200;
  TestServer server_{
      [this](const TestRequest& request) {
        std::lock_guard lock(mutex_);
        if (request.target == "/latest.json")
          return TestResponse{200, "OK", {{"Content-Type", "application/json"}}, manifest_};
        if (request.target == "/release.zip")
          return TestResponse{releaseStatus_, releaseStatus_ == 200 ? "OK" : "Not Found", {}, release_, true};
        return TestResponse{404, "Not Found", {}, ""};
      },
      testing::trustedTls()};
};

TEST_F(UpdateAttempt, StartsTheVerifiedInstallerAndEndsTheProcess) {
  const std::string release = zippedInstaller();
  serve(release, "release", release);
  const ChildOutcome outcome = runInChild();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.error;
  EXPECT_EQ(installerArguments(),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--flag", "My Ledger.plm"}));
  EXPECT_TRUE(fs::exists(work_ / "hook-ran"));

  const std::vector<TestRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/release.zip");
  EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
  // The folder and the extracted files stay for the installer.
  std::vector<fs::path> folders(fs::directory_iterator(temp()), fs::directory_iterator{});
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(folders[0] / "README.txt"));
}

TEST_F(UpdateAttempt, EndsQuietlyWithoutInstallingWhatDoesNotVerifyOrArrive) {
  const std::string release = zippedInstaller();
  struct Case {
    std::string signer;
    std::string signedBytes;
    std::string served;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"other", release, release, 200,
       "The signature was created with a different key than the one provided"},
      {"release", release, release + "tampered", 200, "The signature verification failed"},
      {"release", release, "", 200, "The signature verification failed"},
      {"release", release, release, 404, "Download request failed with status: 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + " " + c.signer);
    serve(c.served, c.signer, c.signedBytes, c.status);
    const ChildOutcome outcome = runInChild();
    EXPECT_EQ(outcome.exitCode, 3) << "the client keeps running";
    EXPECT_EQ(outcome.error, c.error);
  }
  EXPECT_TRUE(fs::is_empty(temp())) << "nothing was written";
  EXPECT_FALSE(fs::exists(work_ / "hook-ran"));
  EXPECT_FALSE(fs::exists(marker()));
}

} // namespace
} // namespace palmora
