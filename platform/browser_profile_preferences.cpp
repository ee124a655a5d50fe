#include "platform/browser_profile_preferences.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace palmora {
namespace {

using Json = nlohmann::json;

// The profile the browser opens without a profile named on its command line.
constexpr const char* kProfileFolder = "Default";
constexpr const char* kPreferencesFile = "Preferences";

Error unwritable(const std::filesystem::path& path, int error) {
  return makeError("the browser's preferences " + path.string() +
                   " cannot be written: " + std::strerror(error));
}

// Makes `folder` and any missing folder above it, private to the user as the browser makes them.
Result<void> makeFolders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
      return makeError("the browser's profile folder " + folder.string() +
                       " cannot be made: " + std::strerror(errno));
  }
  return {};
}

// The preferences with password saving off; none when they are that way already.
std::optional<Json> withPasswordSavingOff(Json preferences) {
  const Json before = preferences;
  preferences["credentials_enable_service"] = false;
  Json& profile = preferences["profile"];
  // A value of another kind is not the browser's: it is left for the browser to judge.
  if (profile.is_null())
    profile = Json::object();
  if (profile.is_object()) {
    profile["password_manager_enabled"] = false;
    profile["password_manager_leak_detection"] = false;
  }
  if (preferences == before)
    return std::nullopt;
  return preferences;
}

// Replaces `path` with `text` in one step, as the browser writes it: a reader sees the old file
// or the new, never part of one.
Result<void> replaceFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  const std::filesystem::path scratch = path.string() + ".palmora-" + std::to_string(::getpid());
  int descriptor = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (descriptor < 0)
    return unwritable(path, errno);
  ::fchmod(descriptor, mode);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t step = ::write(descriptor, text.data() + written, text.size() - written);
    if (step < 0 && errno == EINTR)
      continue;
    if (step <= 0) {
      const int error = step < 0 ? errno : ENOSPC;
      ::close(descriptor);
      ::unlink(scratch.c_str());
      return unwritable(path, error);
    }
    written += static_cast<std::size_t>(step);
  }
  if (::fsync(descriptor) != 0 || ::close(descriptor) != 0 || ::rename(scratch.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(scratch.c_str());
    return unwritable(path, error);
  }
  return {};
}

} // namespace

Result<void> turnPasswordSavingOff(const std::filesystem::path& dataFolder) {
  const std::filesystem::path profile = dataFolder / kProfileFolder;
  const std::filesystem::path path = profile / kPreferencesFile;
  if (Result<void> made = makeFolders(profile); !made)
    return made;
  Json preferences = Json::object();
  mode_t mode = 0600;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
      return makeError("the browser's preferences " + path.string() +
                       " cannot be read: " + std::strerror(errno));
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    preferences = Json::parse(text, nullptr, false);
    if (!preferences.is_object())
      return {};
    mode = status.st_mode & 07777;
  } else if (errno != ENOENT) {
    return unwritable(path, errno);
  }
  std::optional<Json> changed = withPasswordSavingOff(std::move(preferences));
  if (!changed)
    return {};
  std::string text;
  try {
    text = changed->dump();
  } catch (const Json::exception&) {
    return {}; // text the browser wrote that is no UTF-8: its own to judge
  }
  return replaceFile(path, text, mode);
}

} // namespace palmora
