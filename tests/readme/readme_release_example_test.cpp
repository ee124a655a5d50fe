// The README's release example, run as written and in the order it is written: its commands make
// a minisign key pair, configure a build with the public key from where the key pair's commands
// leave the reader, sign a release and write latest.json. The client's own manifest reader,
// update check and signature check must accept what comes out, and the README's version must be
// the project's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "definition/build_values.h"
#include "support/base64.h"
#include "tests/test_files.h"
#include "tests/update/http_test_servers.h"
#include "update/bundle_kind.h"
#include "update/installer_payload_kind.h"
#include "update/signature_verification.h"
#include "update/update_check.h"
#include "update/update_manifest.h"
#include "update/update_settings.h"

extern char** environ;

namespace palmora {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const fs::path kSourceDir = PALMORA_SOURCE_DIR;

std::string readme() {
  return testing::readFileText(kSourceDir / "README.md");
}

std::string exampleMarker(const std::string& name) {
  return "<!-- example: " + name + " -->";
}

// The fenced block that follows the marker "<!-- example: NAME -->" in the README.
std::string readmeExample(const std::string& name) {
  std::istringstream lines(readme());
  const std::string marker = exampleMarker(name);
  std::string line;
  while (std::getline(lines, line) && line != marker) {
  }
  std::string block;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("```")) {
      if (inside)
        return block;
      inside = true;
    } else if (inside) {
      block += line + "\n";
    }
  }
  return {};
}

// A folder that is removed with this object; it serves as the home folder of the commands.
class TemporaryHome {
public:
  TemporaryHome() {
    char pattern[] = "/tmp/palmora-readme-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
      std::abort();
    path_ = pattern;
  }
  ~TemporaryHome() { fs::remove_all(path_); }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

struct Outcome {
  int status = -1; // the exit code; -1 when bash did not exit by itself
  std::string output;
};

// Runs `script` with bash in `folder`, with HOME set to `home` and `input` as standard input
// (minisign reads its password from there when no terminal is attached).
Outcome runScript(const std::string& script, const fs::path& folder, const fs::path& home,
                  const std::string& input) {
  const fs::path inputFile = home / ".script-input";
  const fs::path outputFile = home / ".script-output";
  std::ofstream(inputFile, std::ios::binary) << input;

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("HOME="))
      environment.emplace_back(*entry);
  }
  environment.push_back("HOME=" + home.string());
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments{"bash", "-euo", "pipefail", "-c", script};
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const bool started = ::posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  int status = 0;
  if (started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    outcome.status = WEXITSTATUS(status);
  outcome.output = testing::readFileText(outputFile);
  return outcome;
}

// The values a configured build compiles in, from its generated header.
std::map<std::string, std::string> compiledValues(const fs::path& buildFolder) {
  const std::string header = testing::readFileText(buildFolder / "generated/definition/build_values.h");
  std::map<std::string, std::string> values;
  const std::regex constant(R"re(inline constexpr const char (k\w+)\[\] = "([^"]*)";)re");
  for (std::sregex_iterator it(header.begin(), header.end(), constant), end; it != end; ++it)
    values[(*it)[1]] = (*it)[2];
  return values;
}

std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// The README's configure command, into `buildFolder` and without tests and benchmarks; the
// build command after it is left out (configuring is what puts the values in).
std::string configureOnly(const std::string& block, const fs::path& buildFolder) {
  std::string script;
  std::istringstream lines(block);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("cmake --build"))
      script += line + "\n";
  }
  return replaceOnce(script, "-B build ",
                     "-B '" + buildFolder.string() +
                         "' -DPALMORA_BUILD_TESTS=OFF -DPALMORA_BUILD_BENCH=OFF ");
}

std::vector<std::uint8_t> installerBytes() {
  std::vector<std::uint8_t> bytes{'M', 'Z'};
  std::uint32_t state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  return bytes;
}

testing::TestResponse json(std::string body) {
  return {200, "OK", {{"Content-Type", "application/json"}}, std::move(body)};
}

const std::string kPassword = "readme example password\n";

TEST(ReadmeReleaseExample, ProducesAManifestAndSignatureThatTheClientAccepts) {
  const testing::ScopedEnvironment noProxies = testing::withoutProxyVariables();
  TemporaryHome home;
  const fs::path release = home.path() / "palmora-release";

  // A reader follows the examples in the README's order: the key pair exists before the build
  // that takes its public key is configured.
  const std::string text = readme();
  const std::size_t keysAt = text.find(exampleMarker("keys"));
  const std::size_t configureAt = text.find(exampleMarker("configure"));
  const std::size_t releaseAt = text.find(exampleMarker("release"));
  ASSERT_NE(keysAt, std::string::npos);
  ASSERT_NE(configureAt, std::string::npos);
  ASSERT_NE(releaseAt, std::string::npos);
  EXPECT_LT(keysAt, configureAt);
  EXPECT_LT(configureAt, releaseAt);

  // 1. The key pair, made in the checkout (here a stand-in folder, so that nothing the commands
  // write can land in the real one); the configure command runs in the checkout, so the key
  // pair's commands must leave the reader there.
  const std::string keys = readmeExample("keys");
  ASSERT_NE(keys.find("minisign -G"), std::string::npos) << keys;
  const fs::path checkout = home.path() / "checkout";
  fs::create_directory(checkout);
  const fs::path leftIn = home.path() / ".left-in";
  Outcome made =
      runScript(keys + "pwd > '" + leftIn.string() + "'\n", checkout, home.path(), kPassword + kPassword);
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(fs::exists(release / "minisign.pub")) << made.output;
  EXPECT_EQ(testing::readFileText(leftIn), checkout.string() + "\n") << keys;

  // 2. The build configured with its public key.
  const std::string configure = readmeExample("configure");
  ASSERT_NE(configure.find("-B build "), std::string::npos) << configure;
  const fs::path buildFolder = home.path() / "build";
  Outcome configured = runScript(configureOnly(configure, buildFolder), kSourceDir, home.path(), "");
  ASSERT_EQ(configured.status, 0) << configured.output;
  std::map<std::string, std::string> compiled = compiledValues(buildFolder);
  EXPECT_EQ(compiled["kUpdatePubkey"], encodeBase64(testing::readFileText(release / "minisign.pub")));
  EXPECT_EQ(compiled["kProductVersion"], build_values::kProductVersion);
  // The updater's settings as that build makes them at start: they must read, endpoint and all.
  Result<UpdateSettings> settings = readUpdateSettings(
      Json{{"endpoints", Json::array({compiled["kUpdateEndpoint"]})}, {"pubkey", compiled["kUpdatePubkey"]}});
  ASSERT_TRUE(settings.ok()) << settings.error().message;

  // 3. The release signed and its manifest written.
  const std::string script = readmeExample("release");
  std::smatch installerName;
  ASSERT_TRUE(std::regex_search(script, installerName, std::regex(R"(installer=(\S+))"))) << script;
  const std::vector<std::uint8_t> payload = installerBytes();
  std::ofstream(release / installerName[1].str(), std::ios::binary)
      .write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
  // From the checkout, where configuring left the reader.
  Outcome signedRelease = runScript(script, checkout, home.path(), kPassword);
  ASSERT_EQ(signedRelease.status, 0) << signedRelease.output;

  const std::string manifestText = testing::readFileText(release / "latest.json");
  Json raw = Json::parse(manifestText, nullptr, false);
  ASSERT_FALSE(raw.is_discarded()) << manifestText;
  Result<UpdateManifest> manifest = readUpdateManifest(raw);
  ASSERT_TRUE(manifest.ok()) << manifest.error().message << "\n" << manifestText;
  EXPECT_TRUE(manifest->notes.has_value());
  EXPECT_TRUE(manifest->pubDate.has_value());
  ASSERT_TRUE(manifest->platforms.has_value());
  EXPECT_TRUE(manifest->platforms->contains("windows-x86_64-nsis"));
  EXPECT_TRUE(manifest->platforms->contains("windows-x86_64"));

  // The update check of a client with that build's values, served the manifest as written.
  testing::TestServer server([&](const testing::TestRequest& request) {
    return request.target == "/latest.json" ? json(manifestText)
                                            : testing::TestResponse{404, "Not Found", {}, ""};
  });
  UpdateClient client;
  client.endpoints = {Url::parse(server.url("/latest.json")).unwrap()};
  client.settings = *settings;
  client.settings.endpoints = client.endpoints;
  client.runningVersion = parseSemVer(compiled["kProductVersion"]).unwrap();
  client.productName = "Palmora";
  Result<std::optional<UpdateOffer>> checked = checkForUpdate(client);
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  ASSERT_TRUE(checked->has_value()) << "the example's version is no update for the project's version";
  const UpdateOffer& offer = **checked;
  EXPECT_EQ(offer.downloadUrl.href(), raw["platforms"]["windows-x86_64-nsis"]["url"].get<std::string>());
  EXPECT_EQ(installerPayloadKind(payload), InstallerPayloadKind::Exe);

  Result<void> verified = verifyPayload(offer, payload);
  EXPECT_TRUE(verified.ok()) << verified.error().message;
  // The trusted comment names the version, so a client that insists on it takes the release too.
  UpdateOffer strict = offer;
  strict.settings.requireSignedVersion = true;
  Result<void> strictlyVerified = verifyPayload(strict, payload);
  EXPECT_TRUE(strictlyVerified.ok()) << strictlyVerified.error().message;
  // And the check is real: one changed byte is refused.
  std::vector<std::uint8_t> tampered = payload;
  tampered.back() ^= 1;
  Result<void> refused = verifyPayload(offer, tampered);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "The signature verification failed");
}

TEST(ReadmeReleaseExample, NamesThePlatformKeysInTheOrderTheClientAsksForThem) {
  EXPECT_EQ(fallbackPlatformKeys("windows", kUpdateArch, readBundleKind()),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_NE(readme().find("asks for the key `windows-x86_64-nsis` first, then `windows-x86_64`"),
            std::string::npos);
}

TEST(ReadmeVersion, IsTheProjectVersion) {
  std::smatch stated;
  const std::string text = readme();
  ASSERT_TRUE(std::regex_search(text, stated, std::regex(R"(The product version is ([0-9A-Za-z.+-]+),)")));
  const std::string cmakeLists = testing::readFileText(kSourceDir / "CMakeLists.txt");
  std::smatch project;
  ASSERT_TRUE(std::regex_search(cmakeLists, project, std::regex(R"(project\(palmora VERSION ([0-9.]+))")));
  EXPECT_EQ(stated[1].str(), project[1].str());
  EXPECT_EQ(stated[1].str(), build_values::kProductVersion);
}

} // namespace
} // namespace palmora
