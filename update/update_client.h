#pragma once
// The record one update attempt works from, built once at the attempt's start and never
// changed afterwards.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "definition/package_information.h"
#include "shell/process_arguments.h"
#include "support/result.h"
#include "support/semver.h"
#include "support/url.h"
#include "update/http_client.h"
#include "update/update_settings.h"
#include "update/version_rule.h"

namespace palmora {

// Runs the shell's clean-up before exit just before the installer starts. Copies share what
// the callable holds (a handle to the shell).
using BeforeExitHook = std::function<void()>;

// Runs when the installer's start was refused after the BeforeExitHook had run: the client goes
// on, so its windows must be seen again.
using RefusedStartHook = std::function<void()>;

// Adjusts the settings of an update request's HTTP client before it is built.
using HttpClientConfiguration = std::function<void(HttpClientSettings&)>;

// The architecture of this build, as update endpoints and platform keys name it.
inline constexpr std::string_view kUpdateArch = "x86_64";

struct UpdateClient {
  std::vector<Url> endpoints; // never empty
  UpdateSettings settings;
  SemVer runningVersion;
  std::string productName;
  HttpHeaders headers;               // extra request headers given at registration
  std::optional<std::string> target; // target override given at registration
  std::string arch{kUpdateArch};
  std::vector<std::string> installerArgs;
  std::vector<std::string> processArguments; // program path first
  std::optional<VersionRule> versionRule;    // none: the check applies NewerOnly
  BeforeExitHook beforeExit;
  RefusedStartHook afterRefusedStart;
  bool relaunchAfterInstall = true;
  // Options of the HTTP requests. Nothing in this client sets them, so the requests take the
  // system's proxies and have no time-out.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<Url> proxy;
  bool noProxy = false;
  HttpClientConfiguration configureClient;
};

class ShellHandle;

// Builds the client from the shell's updater state, package information and process arguments.
Result<UpdateClient> buildUpdateClient(const ShellHandle& shell);

// The same from its parts. `executablePath` is the running executable's path as recorded at
// start, or the error of looking it up.
Result<UpdateClient> makeUpdateClient(const UpdaterState& state, const PackageInformation& package,
                                      const ProcessArguments& arguments, BeforeExitHook beforeExit,
                                      const Result<std::filesystem::path>& executablePath);

} // namespace palmora
