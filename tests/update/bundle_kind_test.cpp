#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/test_files.h"
#include "update/bundle_kind.h"

namespace palmora {
namespace {

struct MarkerCase {
  std::string marker;
  std::optional<BundleKind> kind;
  std::string urlName;
};

TEST(BundleKind, MarkerCodesNameTheKind) {
  const std::string prefix(kBundleMarkerPrefix);
  const MarkerCase cases[] = {
      {prefix + "DEB", BundleKind::Deb, "deb"},
      {prefix + "RPM", BundleKind::Rpm, "rpm"},
      {prefix + "APP", BundleKind::AppImage, "appimage"},
      {prefix + "PAC", BundleKind::Pacman, "unknown"},
      {prefix + "MSI", BundleKind::Msi, "msi"},
      {prefix + "NSS", BundleKind::Nsis, "nsis"},
      {prefix + "nss", std::nullopt, "unknown"},
      {prefix + "XYZ", std::nullopt, "unknown"},
      {prefix + "NS", std::nullopt, "unknown"},
      {prefix + "NSSS", std::nullopt, "unknown"},
      {"__OTHER_BUNDLE_TYPE_VAR_NSS", std::nullopt, "unknown"},
      {"", std::nullopt, "unknown"},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.marker);
    EXPECT_EQ(bundleKindFromMarker(c.marker), c.kind);
    EXPECT_EQ(bundleNameForUrl(bundleKindFromMarker(c.marker)), c.urlName);
  }
  EXPECT_EQ(bundleName(BundleKind::Pacman), std::nullopt);
}

using testing::readFileText;

std::string builtMarker() {
  return std::string(kBundleMarkerPrefix) + "NSS";
}

TEST(BundleKind, ThisBuildIsNsis) {
  EXPECT_EQ(readBundleKind(), BundleKind::Nsis);
}

// Run by the patched copies below; skipped in an ordinary run.
TEST(BundleKind, ReportsExpectedName) {
  const char* expected = std::getenv("PALMORA_EXPECTED_BUNDLE");
  if (expected == nullptr)
    GTEST_SKIP() << "only run inside a patched copy";
  EXPECT_EQ(bundleNameForUrl(readBundleKind()), expected);
}

int runPatchedCopy(const std::filesystem::path& program, const std::string& expected) {
  pid_t child = fork();
  if (child == 0) {
    setenv("PALMORA_EXPECTED_BUNDLE", expected.c_str(), 1);
    execl(program.c_str(), program.c_str(), "--gtest_filter=BundleKind.ReportsExpectedName", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A packaging step rewrites the code at the marker's first place in the finished executable
// (debug information may hold a second copy); the patched code must be what the program reads.
TEST(BundleKind, PackagingStepCanPatchTheExecutable) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("palmora-bundle-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string original = readFileText("/proc/self/exe");
  const std::size_t at = original.find(builtMarker());
  ASSERT_NE(at, std::string::npos);
  const std::pair<std::string, std::string> patches[] = {{"MSI", "msi"},
                                                         {"DEB", "deb"},
                                                         {"PAC", "unknown"},
                                                         {"QQQ", "unknown"},
                                                         {std::string("NS\0", 3), "unknown"}};
  for (const auto& [code, expected] : patches) {
    SCOPED_TRACE(expected);
    std::string image = original;
    image.replace(at + kBundleMarkerPrefix.size(), 3, code);
    const std::filesystem::path program = folder / "patched";
    std::filesystem::remove(program);
    std::ofstream(program, std::ios::binary) << image;
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_EQ(runPatchedCopy(program, expected), 0);
  }
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace palmora
