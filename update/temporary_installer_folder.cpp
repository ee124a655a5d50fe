/*
 * Creates the uniquely named folder for a downloaded installer. randomName builds
 * <product>-<version>-updater- followed by six characters drawn from a per-thread SplitMix64
 * generator seeded from fillSystemRandom. createTemporaryInstallerFolder tries names in `parent`
 * through a MakeFolder until one is created. It retries only on EEXIST and reseeds the generator
 * once, on the fourth attempt.
 */
#include "update/temporary_installer_folder.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

#include "platform/system_random.h"

namespace palmora {
namespace {

constexpr std::string_view kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kRandomCharacters = 6;

// A fast generator for names; unpredictability comes from its seed, not from the generator.
class SplitMix64 {
public:
  using result_type = std::uint64_t;
  // result_type, min and max let std::uniform_int_distribution use this class as a uniform random
  // bit generator.
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return ~result_type{0}; }
  result_type operator()() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  void seed(std::uint64_t value) { state_ = value; }

private:
  std::uint64_t state_ = 0;
};

std::uint64_t systemSeed() {
  std::array<std::uint8_t, 8> bytes{};
  fillSystemRandom(bytes);
  std::uint64_t seed = 0;
  // The eight random bytes are joined with the first byte most significant.
  for (std::uint8_t byte : bytes)
    seed = (seed << 8) | byte;
  return seed;
}

SplitMix64& threadGenerator() {
  // Each thread seeds its generator once, when it makes its first name.
  thread_local SplitMix64 generator = [] {
    SplitMix64 seeded;
    seeded.seed(systemSeed());
    return seeded;
  }();
  return generator;
}

std::string randomName(std::string_view productName, std::string_view version) {
  // There are 62 characters, so six picks give 62^6 possible suffixes.
  std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
  std::string name = std::string(productName) + "-" + std::string(version) + "-updater-";
  for (int i = 0; i < kRandomCharacters; ++i)
    name += kNameCharacters[pick(threadGenerator())];
  return name;
}

// errno is returned right after mkdir fails, before another call can change it; the 0700 mode is
// further narrowed by the process umask.
int makeFolderNow(const std::filesystem::path& path) {
  // Only this user reads the installer before it runs.
  return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

} // namespace

std::filesystem::path systemTemporaryFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  // When the system folder cannot be found, "/tmp" is used instead.
  if (error)
    folder = "/tmp";
  return std::filesystem::absolute(folder, error);
}

std::string quotedPath(const std::filesystem::path& path) {
  std::string out = "\"";
  // Example: a"b\c becomes "a\"b\\c".
  for (char c : path.string()) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

Result<std::filesystem::path> createTemporaryInstallerFolder(const std::filesystem::path& parent,
                                                             std::string_view productName,
                                                             std::string_view version) {
  return createTemporaryInstallerFolder(parent, productName, version, makeFolderNow);
}

Result<std::filesystem::path> createTemporaryInstallerFolder(const std::filesystem::path& parent,
                                                             std::string_view productName,
                                                             std::string_view version,
                                                             const MakeFolder& makeFolder) {
  for (int attempt = 0; attempt < kTemporaryFolderAttempts; ++attempt) {
    // Three taken names in a row may mean a guessed sequence: continue from a fresh seed.
    if (attempt == 3)
      threadGenerator().seed(systemSeed());
    std::filesystem::path folder = parent / randomName(productName, version);
    const int error = makeFolder(folder);
    if (error == 0)
      return folder;
    // Any error other than EEXIST, such as a missing parent, ends the search at once with the
    // system's message and the kind "Io".
    if (error != EEXIST)
      return makeError(std::strerror(error), "Io");
  }
  // This is reached only when all kTemporaryFolderAttempts names already existed.
  return makeError("too many temporary files exist at path " + quotedPath(parent), "Io");
}

} // namespace palmora
