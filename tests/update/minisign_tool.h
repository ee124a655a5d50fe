#pragma once
// Test helper: the minisign tool, run with keys that live only in a temporary folder, for tests
// and benchmarks that need real release signatures.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/base64.h"

extern char** environ;

namespace palmora {

inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs minisign with its arguments as given (tabs and all), without a shell, with input from
// /dev/null and output discarded; true when it exits with 0.
inline bool runMinisign(std::vector<std::string> args) {
  args.insert(args.begin(), "minisign");
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Passwordless key pairs in a temporary folder that is removed with this object.
class MinisignKeys {
public:
  MinisignKeys() {
    char pattern[] = "/tmp/palmora-minisign-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      std::abort();
    folder_ = pattern;
  }
  ~MinisignKeys() { std::filesystem::remove_all(folder_); }
  MinisignKeys(const MinisignKeys&) = delete;
  MinisignKeys& operator=(const MinisignKeys&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path publicKeyFile(const std::string& name) const { return folder_ / (name + ".pub"); }
  std::filesystem::path secretKeyFile(const std::string& name) const { return folder_ / (name + ".sec"); }

  bool generate(const std::string& name) const {
    return runMinisign({"-G", "-W", "-p", publicKeyFile(name).string(), "-s", secretKeyFile(name).string()});
  }

  // Base64 of the public-key file as minisign wrote it: the text the updater is configured with.
  std::string publicKey(const std::string& name) const {
    return encodeBase64(readWholeFile(publicKeyFile(name)));
  }

  // Signs `file` (prehashed unless `legacy`) and returns the Base64 of the signature file, the
  // text a release manifest carries; empty when minisign failed.
  std::string sign(const std::string& name, const std::filesystem::path& file,
                   const std::string& trustedComment, bool legacy = false) const {
    const std::filesystem::path signature = file.string() + ".minisig";
    std::vector<std::string> args = {"-S",          "-s", secretKeyFile(name).string(), "-m",
                                     file.string(), "-x", signature.string(),           "-t",
                                     trustedComment};
    if (legacy)
      args.push_back("-l");
    if (!runMinisign(args))
      return {};
    return encodeBase64(readWholeFile(signature));
  }

private:
  std::filesystem::path folder_;
};

} // namespace palmora
