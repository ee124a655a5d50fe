// Zipped releases: the archive bytes extracted into a fresh folder each run.
//
// Syscall oracle: the file-system calls the extraction makes are wrapped at link time (see
// fuzz/CMakeLists.txt); while an extraction runs, every folder, file and link it creates, opens
// or removes must lie inside its folder, the objects it opens included as the system resolved
// them. Afterwards no link left in the folder may lead out of it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_input.h"
#include "update/zip_extraction.h"

using namespace palmora;
namespace fs = std::filesystem;

namespace {

// The folder of the extraction under way; empty while none runs.
std::string sandbox;

std::string descriptorPath(int descriptor) {
  if (descriptor == AT_FDCWD)
    return fs::current_path().string();
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

bool inside(const fs::path& path) {
  const std::string normal = path.lexically_normal().string();
  return normal == sandbox || normal.starts_with(sandbox + "/");
}

// `name` relative to the folder open as `descriptor`.
void expectInside(int descriptor, const char* name, const char* what) {
  if (sandbox.empty())
    return;
  const fs::path path = name[0] == '/' ? fs::path(name) : fs::path(descriptorPath(descriptor)) / name;
  fuzz::expect(inside(path), what);
}

// What the system actually opened, links and all.
void expectOpenedInside(int descriptor) {
  if (!sandbox.empty() && descriptor >= 0)
    fuzz::expect(inside(descriptorPath(descriptor)), "the extraction opens nothing outside its folder");
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_openat(int descriptor, const char* path, int flags, ...);
int __real_mkdirat(int descriptor, const char* path, mode_t mode);
int __real_symlinkat(const char* target, int descriptor, const char* path);
int __real_unlinkat(int descriptor, const char* path, int flags);

int __wrap_open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  expectInside(AT_FDCWD, path, "the extraction opens nothing outside its folder");
  const int opened = __real_open(path, flags, mode);
  expectOpenedInside(opened);
  return opened;
}

int __wrap_openat(int descriptor, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  expectInside(descriptor, path, "the extraction opens nothing outside its folder");
  const int opened = __real_openat(descriptor, path, flags, mode);
  expectOpenedInside(opened);
  return opened;
}

int __wrap_mkdirat(int descriptor, const char* path, mode_t mode) {
  expectInside(descriptor, path, "the extraction makes no folder outside its folder");
  return __real_mkdirat(descriptor, path, mode);
}

int __wrap_symlinkat(const char* target, int descriptor, const char* path) {
  expectInside(descriptor, path, "the extraction makes no link outside its folder");
  return __real_symlinkat(target, descriptor, path);
}

int __wrap_unlinkat(int descriptor, const char* path, int flags) {
  expectInside(descriptor, path, "the extraction removes nothing outside its folder");
  return __real_unlinkat(descriptor, path, flags);
}

int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One folder for all runs, removed at exit; a plain array, so it outlives every destructor.
  static char base[4096] = "";
  if (base[0] == '\0') {
    const std::string pattern = (fs::temp_directory_path() / "palmora-zip-fuzz-XXXXXX").string();
    fuzz::expect(pattern.size() < sizeof base, "the folder for the runs has a usable name");
    pattern.copy(base, pattern.size());
    fuzz::expect(::mkdtemp(base) != nullptr, "a folder for the runs can be made");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(base, ignored);
    });
  }
  std::string folder = (fs::path(base) / "run-XXXXXX").string();
  fuzz::expect(::mkdtemp(folder.data()) != nullptr, "a fresh folder can be made");
  folder = fs::canonical(folder).string();

  sandbox = folder;
  Result<void> extracted = extractZipArchive(std::span(data, size), folder);
  sandbox.clear();
  if (!extracted)
    fuzz::expect(!extracted.error().message.empty(), "a refused archive says why");

  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    if (!entry->is_symlink())
      continue;
    std::error_code unresolved;
    const fs::path resolved = fs::weakly_canonical(entry->path(), unresolved);
    if (!unresolved) {
      sandbox = folder;
      const bool stays = inside(resolved);
      sandbox.clear();
      fuzz::expect(stays, "no extracted link leads out of the folder");
    }
  }
  fs::remove_all(folder, error);
  return 0;
}
}
