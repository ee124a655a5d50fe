/*
 * Checks turnPasswordSavingOff, which makes sure the Default/Preferences file under a browser data
 * folder has password saving and leak detection turned off. Each case works in a fresh temporary
 * folder that TearDown removes, writes a starting text through write() and reads back what the
 * function left. Together they fix that missing folders and the file are made private, other
 * preferences are kept, text that is no JSON object is left untouched, a file already set is not
 * rewritten, and a folder that cannot be made is named in the error.
 */
#include "platform/browser_profile_preferences.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "../test_files.h"
#include "../update/http_test_servers.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::readFileText;

// The whole file written where none was: the top-level service switch off, plus the two profile
// keys off.
const json kPasswordSavingOff = {
    {"credentials_enable_service", false},
    {"profile", {{"password_manager_enabled", false}, {"password_manager_leak_detection", false}}}};

class BrowserProfilePreferences : public ::testing::Test {
protected:
  void TearDown() override { fs::remove_all(folder); }

  fs::path preferences() const { return folder / "Default" / "Preferences"; }
  void write(const std::string& text) const {
    fs::create_directories(folder / "Default");
    std::ofstream(preferences(), std::ios::binary) << text;
  }

  // makeTempDirectory gives each case its own folder, so cases do not see each other's files.
  fs::path folder = testing::makeTempDirectory("palmora-preferences");
};

TEST_F(BrowserProfilePreferences, ANewDataFolderGetsPrivateFoldersAndAFileWithPasswordSavingOff) {
  const fs::path data = folder / "new" / "com.palmora.ledger";
  ASSERT_TRUE(turnPasswordSavingOff(data));
  EXPECT_EQ(json::parse(readFileText(data / "Default" / "Preferences")), kPasswordSavingOff);
  // Every folder the function had to make, including the parent of the data folder, gets mode
  // 0700, and the new file gets 0600.
  for (const fs::path& made : {folder / "new", data, data / "Default"})
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  EXPECT_EQ(fs::status(data / "Default" / "Preferences").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BrowserProfilePreferences, EveryOtherPreferenceOfAFileThatIsThereIsKept) {
  struct Case {
    const char* what;
    json before;
    json after;
  };
  const Case cases[] = {
      {"other preferences",
       {{"credentials_enable_service", true},
        {"intl", {{"accept_languages", "de-DE,de"}}},
        {"profile", {{"name", "Ledger"}, {"password_manager_enabled", true}, {"exit_type", "Normal"}}},
        {"big", 13345678901234.5},
        {"text", "Grüße \u2028 \"quoted\""}},
       {{"credentials_enable_service", false},
        {"intl", {{"accept_languages", "de-DE,de"}}},
        {"profile",
         {{"name", "Ledger"},
          {"password_manager_enabled", false},
          {"password_manager_leak_detection", false},
          {"exit_type", "Normal"}}},
        {"big", 13345678901234.5},
        {"text", "Grüße \u2028 \"quoted\""}}},
      {"an empty object", json::object(), kPasswordSavingOff},
      // Not the browser's own form: left to the browser, with the one key beside it set.
      {"a profile that is no object",
       {{"profile", "odd"}},
       {{"credentials_enable_service", false}, {"profile", "odd"}}},
  };
  // The same folder is reused for every case; write() replaces the file each time, so each case
  // starts from its own before text.
  for (const Case& c : cases) {
    write(c.before.dump());
    ASSERT_TRUE(turnPasswordSavingOff(folder)) << c.what;
    EXPECT_EQ(json::parse(readFileText(preferences())), c.after) << c.what;
  }
}

TEST_F(BrowserProfilePreferences, AFileThatIsNoJsonObjectIsLeftAsItIs) {
  // Cut-off JSON, empty text, an array, null and a string are each left byte for byte, yet the
  // call still reports success.
  for (const std::string text : {"{\"profile\": {\"name\": \"Ledger\"", "", "[1, 2]", "null", "\"text\""}) {
    write(text);
    ASSERT_TRUE(turnPasswordSavingOff(folder)) << text;
    EXPECT_EQ(readFileText(preferences()), text);
  }
}

// The first call has to add the keys and rewrite the file, and the file's mode 0640 must survive
// that rewrite.
TEST_F(BrowserProfilePreferences, AFileThatIsAlreadySoIsNotWrittenAndAWrittenOneKeepsItsMode) {
  write(json{{"profile", {{"name", "Ledger"}}}}.dump());
  ::chmod(preferences().c_str(), 0640);
  ASSERT_TRUE(turnPasswordSavingOff(folder));
  EXPECT_EQ(fs::status(preferences()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string written = readFileText(preferences());
  struct stat before {};
  ::stat(preferences().c_str(), &before);
  ASSERT_TRUE(turnPasswordSavingOff(folder));
  struct stat after {};
  ::stat(preferences().c_str(), &after);
  // The same inode and the same text after the second call show a file already set is not written
  // again, and a single entry in Default shows no temporary file remains.
  EXPECT_EQ(after.st_ino, before.st_ino) << "written again";
  EXPECT_EQ(readFileText(preferences()), written);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "Default"), fs::directory_iterator()), 1)
      << "nothing left behind";
}

TEST_F(BrowserProfilePreferences, AFolderThatCannotBeMadeIsNamedInTheError) {
  std::ofstream(folder / "file") << "not a folder";
  // A plain file where a folder should be makes creating Default fail with ENOTDIR, and the
  // message names the full Default path with the system's text for that error.
  Result<void> turned = turnPasswordSavingOff(folder / "file" / "data");
  ASSERT_FALSE(turned);
  EXPECT_EQ(turned.error().message, "the browser's profile folder " +
                                        (folder / "file" / "data" / "Default").string() +
                                        " cannot be made: Not a directory");
}

} // namespace
} // namespace palmora
