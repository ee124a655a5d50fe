/*
 * Hands a downloaded release to the system's installer and ends the process once the installer has
 * started. launchInstaller reads the payload kind from its leading bytes and creates a fresh
 * temporary folder. It then either writes the exe or msi bytes there as one file, or extracts a
 * zip and picks an installer from it. Next it runs the offer's beforeExit hook, builds the
 * installer command and asks the injected ShellExecutor to open it, calling exitProcess(0) on
 * success. On a refused start it removes a file it wrote itself, runs afterRefusedStart and
 * returns the error text for the result code.
 */
#include "update/installer_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "support/utf8.h"
#include "update/installer_command.h"
#include "update/installer_payload_kind.h"
#include "update/temporary_installer_folder.h"
#include "update/zip_extraction.h"

namespace palmora {
namespace {

// An installer on disk ready to run, with the command form its kind needs.
struct PlacedInstaller {
  std::filesystem::path path;
  InstallerType type;
  bool written = false; // written by the hand-off itself, and deleted again if the start fails
};

// Builds an "Io" error from an errno value: the strerror text, then " at path " and the quoted
// path.
Error fileError(int error, const std::filesystem::path& path) {
  return makeError(std::string(std::strerror(error)) + " at path " + quotedPath(path), "Io");
}

Result<void> writeNewFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // O_EXCL makes the call fail if anything already sits at the path, a symlink included, so an
  // existing file is not overwritten. 0600 limits access to the owner. O_CLOEXEC keeps the
  // descriptor out of any process started later.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return fileError(errno, path);
  std::size_t done = 0;
  int error = 0;
  // write may take fewer bytes than asked, so the loop resumes at done until all bytes are out. An
  // interrupted call (EINTR) is retried; any other error stops the loop.
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0) {
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  // A close failure is reported only when every write succeeded, so the first error is the one
  // returned.
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0)
    return {};
  ::unlink(path.c_str());
  return fileError(error, path);
}

// The name is product-version-installer with .exe for an Exe payload and .msi otherwise; product
// "App" with version "1.2.0" and an Exe payload gives App-1.2.0-installer.exe. The file is marked
// written so a refused start deletes it.
Result<PlacedInstaller> writeInstaller(const UpdateOffer& offer, std::span<const std::uint8_t> payload,
                                       const std::filesystem::path& folder, InstallerPayloadKind kind) {
  const bool isExe = kind == InstallerPayloadKind::Exe;
  const std::filesystem::path path =
      folder / (offer.productName + "-" + offer.version + "-installer" + (isExe ? ".exe" : ".msi"));
  if (Result<void> written = writeNewFile(path, payload); !written)
    return written.error();
  return PlacedInstaller{path, isExe ? InstallerType::Nsis : InstallerType::Msi, true};
}

// Returns the text after the last dot, or an empty string when there is none: "setup.tar.msi"
// gives "msi" and "README" gives "".
std::string extensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Only the top level of the folder is listed, and directories are skipped. After sorting, the
// first name whose extension is exactly "exe" or "msi" wins, so with a.msi and b.exe the msi runs.
Result<PlacedInstaller> findExtractedInstaller(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::filesystem::path> entries;
  // The error code is checked before each step, so a failure to open or advance the listing ends
  // the loop and is reported below.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // A folder named like an installer would only be opened in a file window, and the client
    // would end as if the update had started.
    std::error_code kind;
    // An entry whose type cannot be read gets false from is_directory and is kept.
    if (!it->is_directory(kind))
      entries.push_back(it->path());
  }
  if (error)
    return makeError(error.message(), "Io");
  // The order the installer's own system lists a folder in: by name with letters compared in
  // upper case, so "a.msi" comes before "B.exe" and "b.exe" before "_x.exe". Bytes compare
  // unsigned, so the bytes of other characters come after every ASCII one.
  const auto upper = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
  };
  std::sort(entries.begin(), entries.end(),
            [&](const std::filesystem::path& a, const std::filesystem::path& b) {
              const std::string x = a.filename().string(), y = b.filename().string();
              return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                  [&](char l, char r) { return upper(l) < upper(r); });
            });
  for (const std::filesystem::path& entry : entries) {
    const std::string extension = extensionOf(entry.filename().string());
    if (extension == "exe")
      return PlacedInstaller{entry, InstallerType::Nsis};
    if (extension == "msi")
      return PlacedInstaller{entry, InstallerType::Msi};
  }
  return makeError("binary for the current target not found in the archive", "BinaryNotFoundInArchive");
}

// SYSTEMROOT is given to the command only when it is set and is valid UTF-8; otherwise the command
// gets none.
std::optional<std::string> systemRoot() {
  const char* value = std::getenv("SYSTEMROOT");
  if (value == nullptr || !isValidUtf8(value))
    return std::nullopt;
  return std::string(value);
}

// The mode is Passive unless the offer's settings carry a Windows section, whose mode then
// applies.
InstallerUiMode installMode(const UpdateOffer& offer) {
  return offer.settings.windows ? offer.settings.windows->installMode : InstallerUiMode::Passive;
}

} // namespace

// This is the production wiring. std::_Exit ends the process at once, without running destructors
// or atexit handlers.
InstallerLaunchSystem systemInstallerLaunch() {
  return {&systemShellExecutor(), systemTemporaryFolder, [](int code) { std::_Exit(code); }};
}

// Codes 27 and 31 share one message, as do 28 to 30. Any other code is reported by its number.
std::string shellExecuteErrorText(int result) {
  switch (result) {
  case 0:
    return "the system is out of memory or resources";
  case 2:
    return "The system cannot find the file specified.";
  case 3:
    return "The system cannot find the path specified.";
  case 5:
    return "Access is denied.";
  case 8:
    return "Not enough memory resources are available to process this command.";
  case 11:
    return "An attempt was made to load a program with an incorrect format.";
  case 26:
    return "a sharing violation occurred";
  case 27:
  case 31:
    return "no application is associated with the installer";
  case 28:
  case 29:
  case 30:
    return "the DDE transaction failed";
  case 32:
    return "the specified DLL was not found";
  default:
    return "ShellExecuteW failed with code " + std::to_string(result);
  }
}

Result<void> launchInstaller(const UpdateOffer& offer, std::span<const std::uint8_t> payload,
                             const InstallerLaunchSystem& system) {
  // The kind is decided before anything touches the disk, so an unknown payload leaves no folder
  // behind.
  const std::optional<InstallerPayloadKind> kind = installerPayloadKind(payload);
  if (!kind)
    return makeError("invalid updater binary format", "InvalidUpdaterFormat");

  Result<std::filesystem::path> folder =
      createTemporaryInstallerFolder(system.temporaryFolder(), offer.productName, offer.version);
  if (!folder)
    return folder.error();
  // A zip payload is extracted whole into the folder and then searched; an exe or msi payload is
  // written as a single file.
  Result<PlacedInstaller> installer = [&]() -> Result<PlacedInstaller> {
    if (*kind != InstallerPayloadKind::Zip)
      return writeInstaller(offer, payload, *folder, *kind);
    if (Result<void> extracted = extractZipArchive(payload, *folder); !extracted)
      return extracted.error();
    return findExtractedInstaller(*folder);
  }();
  if (!installer)
    return installer.error();

  // The hook runs before the start is attempted, so it has already run when the start is refused.
  if (offer.beforeExit)
    offer.beforeExit();

  const InstallerCommand command =
      installerCommand(installer->type, {installer->path.string(), installMode(offer), offer.installerArgs,
                                         offer.processArguments, offer.relaunchAfterInstall, systemRoot()});
  // Results above kShellExecuteLastFailure mean the installer started. The return after
  // exitProcess is reached only when exitProcess comes back, as a test's does.
  const int result = system.executor->open(command.program, joinInstallerParameters(command.parameters));
  if (result > kShellExecuteLastFailure) {
    system.exitProcess(0);
    return {};
  }
  // Only a file written here is removed; files extracted from a zip stay in the folder.
  if (installer->written)
    ::unlink(installer->path.c_str());
  // The hook has hidden the windows, and nothing would ever show them to the user again.
  if (offer.afterRefusedStart)
    offer.afterRefusedStart();
  return makeError(shellExecuteErrorText(result), "ShellExecute");
}

} // namespace palmora
