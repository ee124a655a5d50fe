/*
 * Exercises launchInstaller, which writes a downloaded update payload into a fresh temporary
 * folder, runs the offer's beforeExit hook and asks a ShellExecutor to start the installer. On
 * success it exits with 0; on a refused start it runs afterRefusedStart instead. The fixture swaps
 * in a RecordingExecutor plus lambdas for the temp directory and for exit, so events_ captures the
 * order of hook, open, exit and re-show. Zip payloads are extracted and one top-level installer is
 * chosen. Also covers the text shown for each ShellExecute failure code and the retry limit of
 * createTemporaryInstallerFolder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/update/http_test_servers.h"
#include "tests/update/zip_builder.h"
#include "update/installer_launch.h"
#include "update/temporary_installer_folder.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;
using testing::makeZip;
using testing::zipFile;
using testing::zipFolder;

// Records each start request and answers with a fixed result.
class RecordingExecutor final : public ShellExecutor {
public:
  // events is held by reference, so the fixture's events_ must outlive the executor.
  RecordingExecutor(std::vector<std::string>& events, int result, fs::path temp)
      : events_(events), result_(result), temp_(std::move(temp)) {}
  int open(const std::string& program, const std::string& parameters) override {
    events_.push_back("open");
    this->program = program;
    this->parameters = parameters;
    // Snapshots the temp tree at the moment of the start, so tests can see what was already on
    // disk when the installer ran.
    for (const auto& entry : fs::recursive_directory_iterator(temp_))
      filesAtStart.push_back(entry.path());
    // launch defaults this to 42, which the tests treat as a successful start; 2 and 31 are
    // refused starts.
    return result_;
  }
  std::string program;
  std::string parameters;
  std::vector<fs::path> filesAtStart; // folders included

private:
  std::vector<std::string>& events_;
  int result_;
  fs::path temp_;
};

class InstallerLaunch : public ::testing::Test {
protected:
  void TearDown() override { fs::remove_all(temp_); }

  // A new executor per call resets program, parameters and filesAtStart, while events_ keeps
  // accumulating across calls.
  Result<void> launch(const std::vector<std::uint8_t>& payload, int result = 42) {
    executor_ = std::make_unique<RecordingExecutor>(events_, result, temp_);
    // The exit callback only records the code, so the test process keeps running after a
    // successful start.
    InstallerLaunchSystem system{executor_.get(), [this] { return temp_; },
                                 [this](int code) { events_.push_back("exit " + std::to_string(code)); }};
    return launchInstaller(offer_, payload, system);
  }

  // The one folder the hand-off made.
  fs::path madeFolder() const {
    // Expects exactly one entry under temp_. Tests that launch several times wipe and recreate
    // temp_ between runs to keep this true.
    std::vector<fs::path> folders(fs::directory_iterator(temp_), fs::directory_iterator{});
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? fs::path() : folders.front();
  }

  fs::path temp_ = testing::makeTempDirectory("palmora-launch-test");
  std::vector<std::string> events_;
  std::unique_ptr<RecordingExecutor> executor_;
  UpdateOffer offer_ = [this] {
    UpdateOffer offer;
    offer.productName = "Palmora";
    offer.version = "1.0.2";
    offer.processArguments = {"/opt/palmora/palmora", "--flag", "My Ledger.plm"};
    offer.beforeExit = [this] { events_.push_back("before exit"); };
    offer.afterRefusedStart = [this] { events_.push_back("show again"); };
    return offer;
  }();
  // Clears SYSTEMROOT for the fixture's lifetime, so the MSI program stays the bare msiexec.exe
  // the tests expect.
  testing::ScopedEnvironment noSystemRoot_{{"SYSTEMROOT", std::nullopt}};
};

// These start with the byte runs installerPayloadKind classifies as Exe and Msi.
const std::vector<std::uint8_t> kExe = {'M', 'Z', 0x90, 0x00, 'b', 'o', 'd', 'y'};
const std::vector<std::uint8_t> kMsi = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 'm', 's', 'i'};

// By default the offer relaunches, so /R /ARGS appears. The first process argument is dropped, and
// "My Ledger.plm" is quoted for its space.
TEST_F(InstallerLaunch, WritesAnExecutableRunsTheHookThenStartsItAndExits) {
  ASSERT_TRUE(launch(kExe));
  const fs::path folder = madeFolder();
  EXPECT_TRUE(
      std::regex_match(folder.filename().string(), std::regex("Palmora-1\\.0\\.2-updater-[A-Za-z0-9]{6}")));
  const fs::path installer = folder / "Palmora-1.0.2-installer.exe";
  EXPECT_EQ(executor_->program, installer.string());
  EXPECT_EQ(executor_->parameters, "/P /UPDATE /R /ARGS --flag \"My Ledger.plm\"");
  EXPECT_EQ(events_, (std::vector<std::string>{"before exit", "open", "exit 0"}));
  std::ifstream in(installer, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), kExe);
}

TEST_F(InstallerLaunch, StartsAnMsiPackageThroughMsiexec) {
  offer_.relaunchAfterInstall = false;
  ASSERT_TRUE(launch(kMsi));
  const fs::path installer = madeFolder() / "Palmora-1.0.2-installer.msi";
  // Only the folder and the package existed when msiexec was started, so the file was fully
  // written first.
  EXPECT_EQ(executor_->filesAtStart, (std::vector<fs::path>{installer.parent_path(), installer}));
  EXPECT_EQ(executor_->program, "msiexec.exe");
  EXPECT_EQ(executor_->parameters, "/i \"" + installer.string() + "\" /passive /promptrestart");
}

// A refused start deletes the written installer but keeps its folder, and shows the offer again
// instead of exiting.
TEST_F(InstallerLaunch, DeletesTheWrittenInstallerWhenTheStartIsRefused) {
  for (const auto& payload : {kExe, kMsi}) {
    Result<void> result = launch(payload, 31);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no application is associated with the installer");
    EXPECT_EQ(executor_->filesAtStart.size(), 2u) << "the folder and the installer";
    // The folder stays, the installer in it is gone.
    EXPECT_TRUE(fs::is_empty(madeFolder()));
    fs::remove_all(temp_);
    fs::create_directory(temp_);
  }
  EXPECT_EQ(events_, (std::vector<std::string>{"before exit", "open", "show again", "before exit", "open",
                                               "show again"}));
}

// Only top-level files count, and the first by name wins regardless of archive order, so
// a-setup.exe beats b-setup.msi.
TEST_F(InstallerLaunch, StartsTheFirstInstallerOfAZippedRelease) {
  ASSERT_TRUE(launch(makeZip({zipFolder("docs/"), zipFile("docs/inner.exe", "x"), zipFile("b-setup.msi", "m"),
                              zipFile("a-setup.exe", "e")})));
  EXPECT_EQ(executor_->program, (madeFolder() / "a-setup.exe").string());
  EXPECT_EQ(events_, (std::vector<std::string>{"before exit", "open", "exit 0"}));
}

// Comparing in upper case decides the order. "_" sorts after "B" but before "b", so "_setup.exe"
// loses to "b-setup.exe". A folder named a.exe/ is skipped.
TEST_F(InstallerLaunch, StartsTheFirstExtractedFileWithLettersComparedInUpperCase) {
  struct Case {
    std::vector<std::string> names;
    std::string started;
  };
  const std::vector<Case> cases = {
      {{"B-setup.exe", "a-setup.msi"}, "a-setup.msi"},
      {{"_setup.exe", "b-setup.exe"}, "b-setup.exe"},
      {{"a.exe/", "a.exe/inner.txt", "b-setup.exe"}, "b-setup.exe"},
      // Bytes of other characters (here "\xc3\xa9", an e with acute accent) come after ASCII.
      {{"\xc3\xa9.exe", "b.exe"}, "b.exe"},
  };
  for (const Case& c : cases) {
    std::vector<testing::ZipEntry> entries;
    for (const std::string& name : c.names)
      entries.push_back(name.ends_with('/') ? zipFolder(name) : zipFile(name, "installer"));
    ASSERT_TRUE(launch(makeZip(entries)));
    const fs::path started = madeFolder() / c.started;
    // An MSI is started through msiexec with its path in the parameters, so either place may hold
    // the chosen file.
    EXPECT_TRUE(executor_->program == started.string() ||
                executor_->parameters.find(started.string()) != std::string::npos)
        << executor_->program << " " << executor_->parameters;
    fs::remove_all(temp_);
    fs::create_directory(temp_);
  }
}

// Unlike a bare payload, files extracted from a zip are kept when the start is refused.
TEST_F(InstallerLaunch, KeepsExtractedFilesWhenTheStartIsRefused) {
  Result<void> result = launch(makeZip({zipFile("setup.exe", "e")}), 2);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The system cannot find the file specified.");
  EXPECT_TRUE(fs::exists(madeFolder() / "setup.exe"));
  EXPECT_EQ(events_, (std::vector<std::string>{"before exit", "open", "show again"}));
}

// Each of these fails before any hook, start or exit. The cases are an unknown payload, an
// installer only inside a subfolder, extensions not in the expected case, and a path that climbs
// out with "..".
TEST_F(InstallerLaunch, FailsBeforeTheHookWithoutAnInstaller) {
  struct Case {
    std::vector<std::uint8_t> payload;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{'#', '!', '/', 'b', 'i', 'n'}, "invalid updater binary format"},
      {makeZip({zipFolder("inner/"), zipFile("inner/setup.exe", "e")}),
       "binary for the current target not found in the archive"},
      {makeZip({zipFile("SETUP.EXE", "e"), zipFile("setup.Msi", "m")}),
       "binary for the current target not found in the archive"},
      {makeZip({zipFile("../setup.exe", "e")}), "Path escapes the destination directory - component is '..'"},
  };
  for (const Case& c : cases) {
    Result<void> result = launch(c.payload);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
  EXPECT_TRUE(events_.empty());
}

// Codes 27 and 31 share one text, and 28 to 30 share another. Any unlisted code, negatives
// included, falls back to the generic text with the number.
TEST(ShellExecuteErrorText, ForEachFailureCode) {
  const std::vector<std::pair<int, std::string>> table = {
      {0, "the system is out of memory or resources"},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {5, "Access is denied."},
      {8, "Not enough memory resources are available to process this command."},
      {11, "An attempt was made to load a program with an incorrect format."},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {12, "ShellExecuteW failed with code 12"},
      {25, "ShellExecuteW failed with code 25"},
      {-3, "ShellExecuteW failed with code -3"},
  };
  for (const auto& [code, text] : table)
    EXPECT_EQ(shellExecuteErrorText(code), text) << code;
}

// The callback always reports EEXIST, so every one of the 65536 names is tried once. The error
// quotes the base path with its embedded quote escaped. Only the first four names are checked
// against the pattern.
TEST(TemporaryInstallerFolder, TriesEveryNameOnceThenGivesUp) {
  int attempts = 0;
  std::vector<std::string> names;
  Result<fs::path> folder =
      createTemporaryInstallerFolder("/tmp/x\"y", "Palmora", "1.0.2", [&](const fs::path& path) {
        ++attempts;
        if (names.size() < 4)
          names.push_back(path.filename().string());
        return EEXIST;
      });
  ASSERT_FALSE(folder);
  EXPECT_EQ(attempts, kTemporaryFolderAttempts);
  EXPECT_EQ(attempts, 65536);
  EXPECT_EQ(folder.error().message, "too many temporary files exist at path \"/tmp/x\\\"y\"");
  for (const std::string& name : names)
    EXPECT_TRUE(std::regex_match(name, std::regex("Palmora-1\\.0\\.2-updater-[A-Za-z0-9]{6}"))) << name;
}

// Any error other than EEXIST stops at once, so a refusal on the second try ends after two
// attempts with that error's text.
TEST(TemporaryInstallerFolder, StopsAtAnotherFailure) {
  int attempts = 0;
  Result<fs::path> folder = createTemporaryInstallerFolder(
      "/tmp", "Palmora", "1.0.2", [&](const fs::path&) { return ++attempts == 1 ? EEXIST : EACCES; });
  ASSERT_FALSE(folder);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(folder.error().message, std::strerror(EACCES));
}

} // namespace
} // namespace palmora
