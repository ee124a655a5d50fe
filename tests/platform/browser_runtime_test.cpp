/*
 * Checks findBrowserProgram, which picks the browser to run from a list of locations or from one
 * named folder, and that the README names every location and the folder variable. Folder makes a
 * fresh temporary directory named from the process id and a counter, so several in one process do
 * not collide, and file() writes a small script there with or without the execute bits.
 */
#include "platform/browser_runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_files.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder()
      : path(fs::temp_directory_path() /
             ("palmora-probe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }

  std::string file(const std::string& name, bool runnable) const {
    fs::path made = path / name;
    fs::create_directories(made.parent_path());
    std::ofstream(made) << "#!/bin/sh\n";
    ::chmod(made.c_str(), runnable ? 0755 : 0644);
    return made.string();
  }

  static inline int counter = 0;
  fs::path path;
};

// Missing paths, a file without execute permission and a directory are all passed over; the first
// runnable entry wins although a later one is runnable too, and with none runnable the answer is
// empty.
TEST(BrowserRuntime, TheFirstRunnableLocationInOrderIsTheBrowser) {
  Folder folder;
  const std::string absent = (folder.path / "absent/chromium").string();
  const std::string notRunnable = folder.file("plain/chromium", false);
  const std::string directory = (folder.path / "directory/chrome").string();
  fs::create_directories(directory);
  const std::string first = folder.file("first/chromium", true);
  const std::string second = folder.file("second/chrome", true);
  const std::string_view locations[] = {absent, notRunnable, directory, first, second};
  EXPECT_EQ(findBrowserProgram(std::nullopt, locations), first);
  EXPECT_EQ(findBrowserProgram(std::string(), locations), first) << "an empty folder counts as none";
  const std::string_view none[] = {absent, notRunnable, directory};
  EXPECT_EQ(findBrowserProgram(std::nullopt, none), std::nullopt);
}

// A named folder replaces the list: with it empty nothing is found, chrome in it is found, and
// once chromium is there too it is preferred.
TEST(BrowserRuntime, TheNamedFolderIsTheOnlyPlaceLookedIn) {
  Folder folder;
  const std::string installed = folder.file("installed/chromium", true);
  const std::string_view locations[] = {installed};
  const fs::path named = folder.path / "named";
  fs::create_directories(named);
  EXPECT_EQ(findBrowserProgram(named.string(), locations), std::nullopt);
  const std::string chrome = folder.file("named/chrome", true);
  EXPECT_EQ(findBrowserProgram(named.string(), locations), chrome);
  const std::string chromium = folder.file("named/chromium", true);
  EXPECT_EQ(findBrowserProgram(named.string(), locations), chromium);
}

// Each location and the variable name are matched as plain substrings of README.md under
// PALMORA_SOURCE_DIR.
TEST(BrowserRuntime, TheReadmeNamesEveryLocationProbed) {
  const std::string readme = testing::readFileText(fs::path(PALMORA_SOURCE_DIR) / "README.md");
  for (std::string_view location : kBrowserLocations)
    EXPECT_NE(readme.find(location), std::string::npos) << location;
  EXPECT_NE(readme.find(kBrowserFolderVariable), std::string::npos);
}

} // namespace
} // namespace palmora
